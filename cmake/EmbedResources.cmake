# Script mode: writes OUT, a C++ source that registers every file of FILES (relative to BASE)
# as an embedded resource under SYMBOL.
string(REPLACE "," ";" FILES "${FILES}")
set(body "")
set(entries "")
set(i 0)
foreach(f IN LISTS FILES)
  file(READ "${BASE}/${f}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "static const char kData${i}[] = {${bytes} 0};\n")
  string(APPEND entries "    {\"${f}\", std::string_view(kData${i}, ${size})},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from the files under ${BASE}; do not edit.
#include <span>

#include \"resources/resources.h\"

namespace {
${body}
const corvane::resources::Entry kEntries[] = {
${entries}};
}  // namespace

namespace corvane::resources {
std::span<const Entry> ${SYMBOL}() { return kEntries; }
}  // namespace corvane::resources
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
