// Splitting text into lines, for the readers of command output and of lease and table files.
#pragma once

#include <string_view>
#include <vector>

namespace corvane {

/// The lines of `text`, split at each '\n' (which is not part of a line). A '\r' before it
/// stays, for the caller's trimming. Text ending in '\n' gives a last empty line, and empty
/// text one empty line, so the count is always the number of '\n' plus one. The views point
/// into `text`.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace corvane
