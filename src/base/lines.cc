/*
 * Splits text into views by searching for each '\n' from just past the previous one.
 */
#include "base/lines.h"

namespace corvane {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // Using <= lets a final start equal to size() emit the empty line after a trailing '\n'.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace corvane
