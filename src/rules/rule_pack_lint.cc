/*
 * Walks every rule and condition of an already parsed pack and collects one message per problem
 * instead of stopping at the first. Each operator is normalised before it is compared against the
 * known list. Regex values are compiled to see whether they are valid, and the ordering operators
 * are checked for a numeric value.
 */
#include "rules/rule_pack_lint.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "base/quote.h"
#include "base/unicode_text.h"
#include "rules/fact_value.h"

namespace corvane::rules {
namespace {

// The operators evalDiagnosticCondition knows, after trimming and lower-casing.
constexpr std::string_view kOperators[] = {
    "exists",       "not_exists", "==", "!=", "in", "contains",
    "not_contains", "regex",      ">",  ">=", "<",  "<="};

// The ordering comparisons, which only make sense with a numeric value.
bool isNumericOperator(std::string_view op) {
  return op == ">" || op == ">=" || op == "<" || op == "<=";
}

}  // namespace

std::vector<std::string> diagnosticRuleProblems(const DiagnosticRulePack& pack,
                                                std::string_view source) {
  std::vector<std::string> out;
  // Rule IDs met so far; the first occurrence inserts its ID, and every later one fails to insert.
  std::set<std::string> seen;
  for (const DiagnosticRule& rule : pack.Rules) {
    const std::string where = fmt::format("diagnostic rule {} in {}", Quote(rule.ID), source);
    // A repeated ID is reported once per repeat, so three rules named "r1" give two messages;
    // their conditions are still checked.
    if (!seen.insert(rule.ID).second) {
      out.push_back(where + ": duplicate rule ID, only the first can report");
    }
    for (const DiagnosticCondition& c : rule.Conditions) {
      // " REGEX " and "regex" are treated alike, while the unknown-operator message quotes the
      // operator exactly as written.
      const std::string op = ToLower(TrimSpace(c.Operator));
      if (std::find(std::begin(kOperators), std::end(kOperators), op) == std::end(kOperators)) {
        out.push_back(fmt::format("{}: unknown operator {}", where, Quote(c.Operator)));
      } else if (op == "regex") {
        // A list or map has no single pattern text; continue skips the compile attempt for that
        // condition.
        if (c.Value.is_array() || c.Value.is_object()) {
          out.push_back(fmt::format("{}: regex value is a {}, not a text", where,
                                    c.Value.is_array() ? "list" : "map"));
          continue;
        }
        const std::string pattern = valueText(c.Value);
        RE2::Options options;
        // With logging turned off, a bad pattern surfaces only as a message in the result.
        options.set_log_errors(false);
        // The pattern is judged with the case-insensitive "(?i)" prefix already added.
        RE2 re("(?i)" + pattern, options);
        if (!re.ok()) {
          out.push_back(
              fmt::format("{}: regex {} does not compile: {}", where, Quote(pattern), re.error()));
        }
      } else if (isNumericOperator(op) && !numberValue(c.Value)) {
        out.push_back(fmt::format("{}: operator {} needs a number, got {}", where, Quote(op),
                                  Quote(valueText(c.Value))));
      }
    }
  }
  return out;
}

}  // namespace corvane::rules
