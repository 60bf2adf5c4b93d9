/*
 * Evaluates one rule condition against the fact table. The operator is trimmed and lower-cased,
 * the field is looked up exactly, and the test runs on each element of an array fact, holding when
 * any element passes. Patterns are compiled case-insensitively with RE2 and can be shared through
 * RegexCache, which keeps one entry per pattern text, with a failed compile stored as null.
 */
#include "rules/condition.h"

#include <re2/re2.h>

#include <memory>
#include <string>

#include "base/unicode_text.h"
#include "rules/fact_value.h"

namespace corvane::rules {
namespace {

// Calls `test` on each value of a fact (its elements, or the single value) until one passes.
template <class F>
bool anyValue(const model::Value& fact, F&& test) {
  // A scalar is tested once. An empty array fails every "some value" test, which makes "!=" and
  // "not_contains" true on it.
  if (!fact.is_array()) return test(fact);
  for (const model::Value& v : fact) {
    if (test(v)) return true;
  }
  return false;
}

bool textContains(const model::Value& v, const std::string& needle_lower) {
  // The caller lowers the needle once, so "NOT on the local subnet" matches the lowered text form
  // of a nested list holding "NOT ON THE LOCAL SUBNET".
  return ToLower(valueText(v)).find(needle_lower) != std::string::npos;
}

template <class Cmp>
bool compareNumbers(const model::Value& fact, const model::Value& value, Cmp cmp) {
  // The threshold is read first, and a non-numeric threshold fails before any value is examined.
  // For jitter [12.5, "21"] with ">" 20, the text "21" reads as 21, and 21 > 20 holds.
  std::optional<double> t = numberValue(value);
  if (!t) return false;
  return anyValue(fact, [&](const model::Value& v) {
    std::optional<double> n = numberValue(v);
    return n && cmp(*n, *t);
  });
}

std::unique_ptr<RE2> compile(const std::string& pattern) {
  RE2::Options options;
  // Compile errors are not logged; the caller sees them only as a null result.
  options.set_log_errors(false);
  // The "(?i)" prefix makes "^U.P$" match "udp".
  auto re = std::make_unique<RE2>("(?i)" + pattern, options);
  if (!re->ok()) return nullptr;
  return re;
}

}  // namespace

RegexCache::RegexCache() = default;
RegexCache::~RegexCache() = default;

const RE2* RegexCache::Get(const std::string& pattern) {
  auto it = compiled_.find(pattern);
  // Null results are cached too, so a bad pattern shared by many rules is compiled only once.
  if (it == compiled_.end()) it = compiled_.emplace(pattern, compile(pattern)).first;
  return it->second.get();
}

bool evalDiagnosticCondition(std::string_view field, std::string_view op, const model::Value& value,
                             const DiagnosticFactTable& facts, RegexCache* cache) {
  const std::string oper = ToLower(TrimSpace(op));
  auto it = facts.find(std::string(field));
  // This check comes before the absent-fact return because "not_exists" is the only operator that
  // holds on a missing fact.
  if (oper == "not_exists") return it == facts.end();
  if (it == facts.end()) return false;
  const model::Value& fact = it->second;

  if (oper == "exists") return true;
  if (oper == "==" || oper == "!=") {
    Comparand c(value);
    bool any = anyValue(fact, [&](const model::Value& v) { return equalsComparand(v, c); });
    // "!=" negates "some value equals", so for flags [false, true], "!=" true is false.
    return oper == "==" ? any : !any;
  }
  if (oper == "in") {
    std::vector<Comparand> options;
    // A list value supplies several options; a scalar becomes a one-element list.
    if (value.is_array()) {
      for (const model::Value& option : value) options.emplace_back(option);
    } else {
      options.emplace_back(value);
    }
    return anyValue(fact, [&](const model::Value& v) {
      for (const Comparand& c : options) {
        if (equalsComparand(v, c)) return true;
      }
      return false;
    });
  }
  if (oper == "contains" || oper == "not_contains") {
    const std::string needle = ToLower(valueText(value));
    bool any = anyValue(fact, [&](const model::Value& v) { return textContains(v, needle); });
    return oper == "contains" ? any : !any;
  }
  if (oper == "regex") {
    // The local pointer owns the pattern only when no cache is given and keeps it alive through
    // the matching below.
    std::unique_ptr<RE2> own;
    const RE2* re = nullptr;
    if (cache) {
      re = cache->Get(valueText(value));
    } else {
      own = compile(valueText(value));
      re = own.get();
    }
    if (!re) return false;
    return anyValue(fact, [&](const model::Value& v) {
      // String values are matched directly, without building their text form.
      if (v.is_string()) return RE2::PartialMatch(v.get_ref<const std::string&>(), *re);
      return RE2::PartialMatch(valueText(v), *re);
    });
  }
  if (oper == ">") return compareNumbers(fact, value, [](double v, double t) { return v > t; });
  if (oper == ">=") return compareNumbers(fact, value, [](double v, double t) { return v >= t; });
  if (oper == "<") return compareNumbers(fact, value, [](double v, double t) { return v < t; });
  if (oper == "<=") return compareNumbers(fact, value, [](double v, double t) { return v <= t; });
  return false;
}

}  // namespace corvane::rules
