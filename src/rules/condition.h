// Testing one rule condition against the fact table.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/evidence.h"
#include "rules/facts.h"

namespace re2 {
class RE2;
}

namespace corvane::rules {

/// Compiled patterns of one evaluation, so that a pattern many rules share compiles once. A
/// pattern that does not compile is remembered as such.
class RegexCache {
 public:
  RegexCache();
  ~RegexCache();
  /// The compiled "(?i)" + `pattern`, or null when it does not compile.
  const re2::RE2* Get(const std::string& pattern);

 private:
  std::unordered_map<std::string, std::unique_ptr<re2::RE2>> compiled_;
};

/// True when the condition holds. The operator is trimmed and compared in lower case; the fact
/// is looked up by the exact field text. Every operator but "not_exists" is false on an absent
/// fact ("!=" and "not_contains" included):
///   exists / not_exists     the fact is present / absent
///   == / !=                 some value equals `value` / no value does (valuesEqual)
///   in                      some value equals some element of `value` (a non-list is a list of
///   one) contains / not_contains some value's lower-case text form contains / none contains the
///                           lower-case text form of `value`
///   regex                   "(?i)" + text form of `value` compiles (RE2) and finds a match,
///                           unanchored, in some value's text form; a bad pattern is false,
///                           silently
///   > >= < <=               `value` reads as a number t and some value reads as v with v op t
/// Any other operator never holds.
/// `cache` may be null: a pattern is then compiled for this test alone.
bool evalDiagnosticCondition(std::string_view field, std::string_view op, const model::Value& value,
                             const DiagnosticFactTable& facts, RegexCache* cache = nullptr);

}  // namespace corvane::rules
