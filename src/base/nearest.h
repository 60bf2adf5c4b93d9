// The known word a typo most likely meant, for warnings such as
// `unknown key "data-dir" ignored (nearest known key: data_dir)`.
#pragma once

#include <span>
#include <string_view>

namespace corvane {

/// The element of `known` with the smallest edit distance (insertions, deletions and
/// substitutions of bytes) to `word`; the first such element on a tie. `known` must not be
/// empty.
std::string_view Nearest(std::string_view word, std::span<const std::string_view> known);

}  // namespace corvane
