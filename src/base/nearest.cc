/*
 * Picks the known word with the smallest Levenshtein distance, computed with a single rolling row
 * so memory grows only with the length of the candidate word.
 */
#include "base/nearest.h"

#include <algorithm>
#include <vector>

namespace corvane {
namespace {

size_t Distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // diagonal keeps the previous row's value at j-1, the base for a substitution.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string_view Nearest(std::string_view word, std::span<const std::string_view> known) {
  // front() needs a non-empty span; the strict < below keeps the first of equally near words.
  std::string_view best = known.front();
  size_t best_distance = Distance(word, best);
  for (std::string_view k : known.subspan(1)) {
    size_t d = Distance(word, k);
    if (d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace corvane
