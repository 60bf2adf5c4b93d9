/*
 * Exercises the rule pack reader from YAML text to a validated pack and back out to JSON.
 * Condition values are checked for keeping each scalar's YAML type, ResolvePlainScalar is called
 * directly with single texts, and validateDiagnosticRulePack is run on packs built in code so that
 * each message can be reached alone. Decoding failures carry a "line, column" prefix, while
 * validation failures come through unchanged, so the expected messages differ in shape. A final
 * test pins the JSON form of a pack that only received defaults.
 */
#include "rules/rule_pack_parser.h"

#include <gtest/gtest.h>

#include "rules/rule_pack_json.h"
#include "rules/rule_pack_validation.h"
#include "rules/yaml_value.h"

namespace corvane::rules {
namespace {

using model::Value;

// The smallest pack with a rule that validation accepts: pack id and name, and one rule with id,
// name and one condition. Everything else is left to the defaults, and the flow list makes the
// condition value a list of two texts.
constexpr char kMinimal[] = R"(
id: p1
name: Pack one
rules:
  - id: r1
    name: Rule one
    conditions:
      - field: result.dns.statuses
        operator: in
        value: [fail, error]
)";

// Each condition probes one resolution path. The field letters are only labels, and the want
// vector below lists the expected values in the same order.
TEST(RulePackParserTest, ConditionValuesKeepTheirYAMLType) {
  auto pack = parseDiagnosticRulePack(R"(
id: p
name: P
rules:
  - id: r
    name: R
    conditions:
      - {field: a, operator: "==", value: true}
      - {field: b, operator: "==", value: 5}
      - {field: c, operator: "==", value: 5.5}
      - {field: d, operator: "==", value: "udp"}
      - {field: e, operator: in, value: [fail, error, 3]}
      - {field: f, operator: "==", value: "true"}
      - {field: g, operator: "==", value: 'single'}
      - {field: h, operator: exists}
      - {field: i, operator: "==", value: !!str 5}
      - {field: j, operator: "==", value: -0x1F}
      - {field: k, operator: "==", value: 0x1F}
      - {field: l, operator: "==", value: 1e3}
      - {field: m, operator: "==", value: yes}
      - {field: n, operator: "==", value: ~}
      - {field: o, operator: "==", value: {k: v}}
      - {field: p, operator: "==", value: 18446744073709551615}
      - {field: q, operator: "==", value: 99999999999999999999}
)",
                                      "test.yaml");
  ASSERT_TRUE(pack) << pack.error().message;
  std::vector<Value> values;
  for (const auto& c : pack->Rules[0].Conditions) values.push_back(c.Value);
  // Worked cases: "true" and 'single' are quoted, so they stay texts; !!str 5 forces a text; -0x1F
  // is a text because the hex form takes no sign, while 0x1F gives 31; yes is a text because only
  // true and false spellings are booleans. 18446744073709551615 exceeds int64 and is kept
  // unsigned. 99999999999999999999 exceeds uint64 too and falls back to the float 1e20. A missing
  // value and ~ both give null.
  std::vector<Value> want = {true,
                             5,
                             5.5,
                             "udp",
                             Value::array({"fail", "error", 3}),
                             "true",
                             "single",
                             nullptr,
                             "5",
                             "-0x1F",
                             31,
                             1000.0,
                             "yes",
                             nullptr,
                             Value{{"k", "v"}},
                             18446744073709551615u,
                             1e20};
  ASSERT_EQ(values.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // Equality alone could let a number pass with the wrong kind, so the type is compared as well.
    EXPECT_EQ(values[i], want[i]) << i;
    EXPECT_EQ(values[i].type(), want[i].type()) << i;  // 5 stays an integer, 5.5 a float
  }
}

TEST(RulePackParserTest, PlainScalarsResolveByTheCoreSchema) {
  struct Case {
    const char* text;
    Value want;
  } cases[] = {
      {"", nullptr},
      {"Null", nullptr},
      {"TRUE", true},
      {"False", false},
      {"0o17", 15},
      {"+12", 12},
      {"-12", -12},
      {".5", 0.5},
      {"-1.5E2", -150.0},
      {"1e400", "1e400"},
      {".INF", std::numeric_limits<double>::infinity()},
      {"1.2.3", "1.2.3"},
      {"0x", "0x"},
      {"on", "on"},
  };
  // "1e400" matches the float pattern but overflows a double, so it stays a text. "0x" has no
  // digits after its prefix and "1.2.3" fits no number form, so both remain texts. "on" is not a
  // boolean under the core schema, and "0o17" is octal for 15.
  for (const Case& c : cases) {
    Value got = ResolvePlainScalar(c.text);
    EXPECT_EQ(got, c.want) << c.text;
    EXPECT_EQ(got.type(), c.want.type()) << c.text;
  }
  // NaN never equals itself, so it is checked apart from the table, with std::isnan.
  EXPECT_TRUE(std::isnan(ResolvePlainScalar(".nan").get<double>()));
}

// The first pack relies on every default. The second sets each defaultable field so that none is
// overwritten, and it adds an unknown key that must be ignored.
TEST(RulePackParserTest, DefaultsAreFilled) {
  auto pack = parseDiagnosticRulePack(kMinimal, "p.yaml");
  ASSERT_TRUE(pack) << pack.error().message;
  EXPECT_EQ(pack->Version, "1");
  EXPECT_EQ(pack->Kind, "diagnostic_signature_pack");
  EXPECT_EQ(pack->Policy.DefaultMode, "passive");
  EXPECT_FALSE(pack->Policy.AllowActive);
  const DiagnosticRule& r = pack->Rules.at(0);
  EXPECT_EQ(r.Category, "diagnostic");
  EXPECT_EQ(r.Severity, "warning");
  EXPECT_EQ(r.Confidence, "medium");
  // Validation does not touch condition values, so the list from the YAML arrives as written.
  EXPECT_EQ(r.Conditions.at(0).Value, Value::array({"fail", "error"}));

  auto full = parseDiagnosticRulePack(R"(
id: p
name: P
version: 2026.06.14
kind: security_advisory_pack
source: lab
unknown_key: [ignored]
policy: {default_mode: safe_active, allow_active: true, max_targets: 0x10, required_approvals: [ops]}
rules: []
)",
                                      "p.yaml");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->Version, "2026.06.14");
  EXPECT_EQ(full->Kind, "security_advisory_pack");
  EXPECT_EQ(full->Policy.DefaultMode, "safe_active");
  EXPECT_TRUE(full->Policy.AllowActive);
  // max_targets written as 0x10 resolves as hexadecimal and gives 16.
  EXPECT_EQ(full->Policy.MaxTargets, 16);
  EXPECT_EQ(full->Policy.RequiredApprovals, std::vector<std::string>{"ops"});
  EXPECT_TRUE(full->Rules.empty());  // a pack without rules is valid
}

// Runs the validator directly on a pack built in code with the source "src". Each case applies one
// change to a base pack that passes.
TEST(RulePackParserTest, ValidationMessages) {
  auto base = [] {
    DiagnosticRulePack p{.ID = "p", .Name = "P"};
    p.Rules.push_back({.ID = "r", .Name = "R", .Conditions = {{"f", "==", 1}}});
    return p;
  };
  struct Case {
    const char* what;
    std::function<void(DiagnosticRulePack&)> change;
    std::string want;  // empty: valid
  } cases[] = {
      {"valid", [](auto&) {}, ""},
      {"no id", [](auto& p) { p.ID = ""; }, "diagnostic rule pack src missing id"},
      {"blank id is content", [](auto& p) { p.ID = " "; }, ""},
      {"no name", [](auto& p) { p.Name = ""; }, "diagnostic rule pack src missing name"},
      {"kind case", [](auto& p) { p.Kind = "Diagnostic_Signature_Pack"; },
       "diagnostic rule pack src has unsupported kind \"Diagnostic_Signature_Pack\""},
      {"native kind", [](auto& p) { p.Kind = "native_check_pack"; }, ""},
      {"mode", [](auto& p) { p.Policy.DefaultMode = "active"; },
       "diagnostic rule pack src has unsupported default_mode \"active\""},
      {"rule id", [](auto& p) { p.Rules[0].ID = ""; },
       "diagnostic rule pack src has rule missing id or name"},
      {"rule name", [](auto& p) { p.Rules[0].Name = ""; },
       "diagnostic rule pack src has rule missing id or name"},
      {"conditions", [](auto& p) { p.Rules[0].Conditions.clear(); },
       "diagnostic rule r in src has no conditions"},
      {"field", [](auto& p) { p.Rules[0].Conditions[0].Field = ""; },
       "diagnostic rule r in src has condition missing field or operator"},
      {"operator", [](auto& p) { p.Rules[0].Conditions[0].Operator = ""; },
       "diagnostic rule r in src has condition missing field or operator"},
      {"blank operator passes", [](auto& p) { p.Rules[0].Conditions[0].Operator = "  "; }, ""},
      {"first error wins",
       [](auto& p) {
         // Both fields are missing, but the id check runs first, so only its message is reported.
         p.ID = "";
         p.Name = "";
       },
       "diagnostic rule pack src missing id"},
  };
  // Each case starts from a fresh base pack. Validation fills defaults in place, so a shared pack
  // would carry them into the next case.
  for (const Case& c : cases) {
    DiagnosticRulePack p = base();
    c.change(p);
    auto ok = validateDiagnosticRulePack(p, "src");
    // An empty want marks a case that must pass. An id or an operator made only of spaces counts
    // as content and is accepted.
    if (c.want.empty()) {
      EXPECT_TRUE(ok) << c.what << ": " << ok.error().message;
    } else {
      ASSERT_FALSE(ok) << c.what;
      EXPECT_EQ(ok.error().message, c.want) << c.what;
    }
  }
}

// Values of the wrong kind fail while decoding, with the node's 1-based line and column. The other
// inputs decode and then fail validation with its message unchanged.
TEST(RulePackParserTest, BadInputIsAnErrorNeverACrash) {
  struct Case {
    const char* what;
    std::string yaml;
    std::string want;  // the whole message
  } cases[] = {
      {"rules not a list", "id: p\nname: P\nrules: nope\n",
       "parse diagnostic rule pack bad.yaml: line 3, column 8: rules: expected a list"},
      {"tags not a list", "id: p\nname: P\nrules:\n  - {id: r, name: R, tags: sip}\n",
       "parse diagnostic rule pack bad.yaml: line 4, column 28: rules[0].tags: expected a list"},
      {"conditions a map",
       "id: p\nname: P\nrules:\n  - id: r\n    name: R\n    conditions: {field: x}\n",
       "parse diagnostic rule pack bad.yaml: line 6, column 17: rules[0].conditions: expected a "
       "list"},
      {"name a list", "id: p\nname: [a]\n",
       "parse diagnostic rule pack bad.yaml: line 2, column 7: name: expected a text"},
      {"quoted boolean", "id: p\nname: P\npolicy: {allow_active: \"true\"}\n",
       "parse diagnostic rule pack bad.yaml: line 3, column 24: policy.allow_active: expected a "
       "boolean"},
      {"not a mapping", "- just\n- a list\n",
       "parse diagnostic rule pack bad.yaml: line 1, column 1: document: expected a mapping"},
      {"empty document", "", "diagnostic rule pack bad.yaml missing id"},
      {"missing name", "id: p\n", "diagnostic rule pack bad.yaml missing name"},
      {"kind", "id: p\nname: P\nkind: bogus\n",
       "diagnostic rule pack bad.yaml has unsupported kind \"bogus\""},
      {"mode", "id: p\nname: P\npolicy: {default_mode: active}\n",
       "diagnostic rule pack bad.yaml has unsupported default_mode \"active\""},
      {"null condition", "id: p\nname: P\nrules:\n  - {id: r, name: R, conditions: [~]}\n",
       "diagnostic rule r in bad.yaml has condition missing field or operator"},
  };
  for (const Case& c : cases) {
    auto pack = parseDiagnosticRulePack(c.yaml, "bad.yaml");
    ASSERT_FALSE(pack) << c.what;
    EXPECT_EQ(pack.error().message, c.want) << c.what;
  }

  // Malformed YAML, nesting without end, an alias containing itself and an alias bomb: each is
  // a parse error with the decoder's text.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  // Adds ten more anchors, b through k, each a list of eight aliases to the one before. Expanding
  // k alone would reach 10 × 8^10 leaves, about 10.7 billion, so the node budget must stop it.
  for (char c = 'b'; c <= 'k'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    bomb += std::string(1, c) + ": &" + c + " [*" + prev + ", *" + prev + ", *" + prev + ", *" +
            prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + "]\n";
  }
  // In order: an unclosed flow list, 100000 nested brackets, a list that holds an alias to itself,
  // an alias to an anchor that is never defined, and the bomb used as a condition value.
  std::string hostile[] = {
      "id: p\nname: [unclosed\n",
      std::string(100000, '['),
      "id: p\nname: P\nrules:\n  - {id: r, name: R, conditions: [{field: f, operator: in, "
      "value: &v [1, *v]}]}\n",
      "id: p\nname: P\nrules:\n  - {id: r, name: R, conditions: [{field: f, operator: in, "
      "value: *k}]}\n",
      bomb +
          "id: p\nname: P\nrules:\n  - {id: r, name: R, conditions: [{field: f, operator: in, "
          "value: *k}]}\n",
  };
  for (const std::string& yaml : hostile) {
    auto pack = parseDiagnosticRulePack(yaml, "bad.yaml");
    ASSERT_FALSE(pack) << yaml.substr(0, 80);
    // Only the prefix is fixed, because the rest is the decoder's or the budget's own text.
    EXPECT_TRUE(pack.error().message.starts_with("parse diagnostic rule pack bad.yaml: "))
        << pack.error().message;
  }
}

// The dump pins the field order and shows that empty optional fields are left out, while source is
// written even when it is empty.
TEST(RulePackParserTest, JSONFormLeavesOutEmptyOptionalFields) {
  auto pack = parseDiagnosticRulePack(kMinimal, "p.yaml");
  ASSERT_TRUE(pack);
  EXPECT_EQ(ToJSON(*pack).dump(),
            R"({"id":"p1","name":"Pack one","version":"1","kind":"diagnostic_signature_pack",)"
            R"("source":"","policy":{"default_mode":"passive","allow_active":false},)"
            R"("rules":[{"id":"r1","name":"Rule one","category":"diagnostic","severity":"warning",)"
            R"("confidence":"medium","conditions":[{"field":"result.dns.statuses",)"
            R"("operator":"in","value":["fail","error"]}]}]})");
}

}  // namespace
}  // namespace corvane::rules
