#include "rules/condition.h"

#include <gtest/gtest.h>

namespace corvane::rules {
namespace {

using model::Value;

DiagnosticFactTable Facts() {
  return {
      {"flags", Value::array({false, true})},
      {"statuses", Value::array({"pass", "Fail"})},
      {"jitter", Value::array({12.5, "21"})},
      {"issues",
       Value::array({Value::array({"Interface eth0: server is NOT ON THE LOCAL SUBNET"})})},
      {"proto", Value::array({"udp"})},
      {"count", 3},
      {"max", 20.0},
  };
}

TEST(ConditionTest, Operators) {
  struct Case {
    const char* field;
    const char* op;
    Value value;
    bool want;
  } cases[] = {
      {"flags", "exists", Value(), true},
      {"missing", "exists", Value(), false},
      {"flags", "not_exists", Value(), false},
      {"missing", "not_exists", Value(), true},

      {"flags", "==", true, true},  // any value suffices
      {"flags", "==", "TRUE", true},
      {"proto", "==", "UDP", true},
      {"count", "==", 3.0, true},
      {"count", "==", "3", true},
      {"missing", "==", true, false},

      {"proto", "!=", "tcp", true},
      {"proto", "!=", "udp", false},
      {"flags", "!=", true, false},
      {"missing", "!=", "x", false},

      {"statuses", "in", Value::array({"fail", "error"}), true},  // "Fail" matches "fail"
      {"statuses", "in", Value::array({"warn", "error"}), false},
      {"proto", "in", "udp", true},  // a single value is a list of one
      {"missing", "in", Value::array({"x"}), false},

      {"issues", "contains", "NOT on the local subnet", true},  // the list's text form
      {"proto", "contains", "DP", true},
      {"proto", "contains", "tcp", false},
      {"missing", "contains", "x", false},
      {"proto", "not_contains", "tcp", true},
      {"proto", "not_contains", "ud", false},
      {"missing", "not_contains", "x", false},

      {"proto", "regex", "^U.P$", true},  // case-insensitive
      {"statuses", "regex", "ai", true},  // unanchored
      {"proto", "regex", "tcp|sctp", false},
      {"proto", "regex", "(", false},  // does not compile: false, silently
      {"missing", "regex", ".*", false},

      {"jitter", ">", 20, true},  // the numeric text 21
      {"jitter", ">", 21, false},
      {"jitter", ">=", 21, true},
      {"jitter", "<", 12.5, false},
      {"jitter", "<=", "12.5", true},
      {"max", ">=", 20, true},
      {"jitter", ">", "high", false},  // a threshold that is not a number never holds
      {"statuses", ">", 0, false},     // values that are not numbers never hold
      {"jitter", ">", "NaN", false},
      {"missing", ">", 0, false},
      {"missing", "<=", 0, false},

      {"proto", "  EXISTS ", Value(), true},  // operator trimmed, any case
      {"proto", "   ", Value(), false},
      {"proto", "matches", "udp", false},
      {"PROTO", "exists", Value(), false},  // the field is exact
  };
  const DiagnosticFactTable facts = Facts();
  RegexCache cache;  // the same answers when patterns are shared across conditions
  for (RegexCache* shared : {static_cast<RegexCache*>(nullptr), &cache, &cache}) {
    for (const Case& c : cases) {
      EXPECT_EQ(evalDiagnosticCondition(c.field, c.op, c.value, facts, shared), c.want)
          << c.field << " " << c.op << " " << c.value.dump() << (shared ? " (cached)" : "");
    }
  }
}

}  // namespace
}  // namespace corvane::rules
