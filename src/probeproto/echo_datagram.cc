/*
 * Builds and reads the media path echo datagram. ParseEchoDatagram is the lenient field splitter
 * used when echoes come back. IsEchoableDatagram is the byte-exact check that decides whether a
 * datagram is echoed. The strict check walks a string_view with take and takeRun, which consume
 * from the front only when they succeed, so a failed step leaves the view where it was.
 */
#include "probeproto/echo_datagram.h"

#include <fmt/format.h>

#include <limits>

namespace corvane::probeproto {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Consumes `prefix` from the front of `s`.
bool take(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// Consumes between `min` and `max` characters satisfying `pred`.
template <class Pred>
bool takeRun(std::string_view& s, size_t min, size_t max, Pred pred) {
  size_t n = 0;
  while (n < s.size() && n < max && pred(s[n])) ++n;
  // Failing when the next character would still match makes max a hard limit: with min and max
  // both 32, a 33-digit hex run is refused rather than split after 32.
  if (n < min || (n < s.size() && pred(s[n]))) return false;
  s.remove_prefix(n);
  return true;
}

}  // namespace

std::string FormatEchoDatagram(std::string_view token, int64_t seq) {
  return fmt::format("{} {} {}", kEchoMagic, token, seq);
}

std::optional<EchoFields> ParseEchoDatagram(std::string_view d) {
  std::string_view fields[3];
  size_t count = 0;
  size_t i = 0;
  // At most three fields are taken; anything after the third, such as " trailing", is ignored.
  while (count < 3) {
    while (i < d.size() && isBlank(d[i])) ++i;
    if (i == d.size()) break;
    const size_t start = i;
    while (i < d.size() && !isBlank(d[i])) ++i;
    fields[count++] = d.substr(start, i - start);
  }
  if (count < 3 || fields[0] != kEchoMagic) return std::nullopt;

  EchoFields out{.token = fields[1]};
  std::string_view s = fields[2];
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int64_t value = 0;
  for (char c : s) {
    // Reading stops at the first non-digit, so "x5" gives 0 and "12abc" gives 12.
    if (!isDigit(c)) break;
    // The bound is checked before multiplying: if value*10+digit would exceed INT64_MAX, the whole
    // sequence reads as -1 instead of wrapping.
    if (value > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10)
      return EchoFields{out.token, -1};
    value = value * 10 + (c - '0');
  }
  out.seq = negative ? -value : value;
  return out;
}

bool IsEchoableDatagram(std::string_view d, size_t max_size) {
  if (d.size() > max_size) return false;
  std::string_view s = d;
  if (!take(s, kEchoMagic) || !take(s, " ")) return false;
  std::string_view echo = s;
  // The echo form is tried on a copy, so on failure s still sits just after the magic and its
  // space, ready for the MTU form.
  if (takeRun(echo, 32, 32, isLowerHex) && take(echo, " ") && takeRun(echo, 1, 10, isDigit)) {
    return echo.empty();
  }
  if (!takeRun(s, 16, 16, isLowerHex) || !take(s, " mtu-") || !takeRun(s, 8, 8, isLowerHex) ||
      !take(s, "-") || !takeRun(s, 1, 4, isDigit)) {
    return false;
  }
  // Whatever follows the size digits must be spaces alone, so the bare tag with no padding passes
  // too.
  for (char c : s) {
    if (c != ' ') return false;
  }
  return true;
}

}  // namespace corvane::probeproto
