/*
 * Turns decoded YAML nodes into model values while keeping scalar types, under limits on depth and
 * total size. YAMLValue walks the node tree recursively and charges one shared budget per node and
 * per scalar byte. It hands each scalar to scalarValue, which picks the type from the tag and, for
 * plain or core-tagged scalars, from the core-schema rules in ResolvePlainScalar. A number that
 * cannot be held becomes a text rather than an error.
 */
#include "rules/yaml_value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvane::rules {
namespace {

// An empty text never matches, so a bare sign or a "0x" with no digits is not taken as a number.
bool allOf(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctal(char c) { return c >= '0' && c <= '7'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string_view withoutPlus(std::string_view s) {
  return !s.empty() && s[0] == '+' ? s.substr(1) : s;
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool isCoreFloat(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++frac_digits;
    // A dot needs a digit on at least one side: ".5" and "5." pass, while "." alone fails.
    if (int_digits == 0 && frac_digits == 0) return false;
  } else if (int_digits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // The exponent needs at least one digit after its optional sign, so "1e" and "1e+" fail.
    if (!allOf(s.substr(i), isDigit)) return false;
    i = s.size();
  }
  return i == s.size();
}

std::optional<model::Value> parseFloat(std::string_view s) {
  std::string_view body = withoutPlus(s);
  double d = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
  // A partly consumed text, an out-of-range value such as 1e400, or a non-finite result gives no
  // float.
  if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(d)) {
    return std::nullopt;
  }
  return model::Value(d);
}

// Tries a signed 64-bit integer first, then an unsigned one for large positives, then a float for
// decimal text, and finally the text itself. For example, -9223372036854775808 has the magnitude
// 2^63, one above the positive limit, and still fits as a negative.
model::Value parseInteger(std::string_view text, std::string_view digits, int base, bool negative) {
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (ec == std::errc() && end == digits.data() + digits.size()) {
    constexpr uint64_t kMaxPositive = std::numeric_limits<int64_t>::max();
    if (!negative && magnitude <= kMaxPositive)
      return model::Value(static_cast<int64_t>(magnitude));
    if (negative && magnitude <= kMaxPositive + 1) {
      // The subtraction wraps in unsigned arithmetic to the two's-complement pattern, so the cast
      // gives the negative value even for 2^63.
      return model::Value(static_cast<int64_t>(0 - magnitude));
    }
    if (!negative) return model::Value(magnitude);
  }
  // Only decimal input falls back to a float. Octal or hex too large for 64 bits stays a text.
  if (base == 10) {
    if (auto f = parseFloat(text)) return *f;
  }
  return model::Value(std::string(text));
}

}  // namespace

// The checks run from the most specific form to the most general. Order matters, because plain
// digits would also match the float pattern. Hex and octal take no sign, so "-0x1F" ends as a
// text.
model::Value ResolvePlainScalar(std::string_view s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  if (s.size() > 2 && s[0] == '0' && s[1] == 'o' && allOf(s.substr(2), isOctal)) {
    return parseInteger(s, s.substr(2), 8, false);
  }
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x' && allOf(s.substr(2), isHex)) {
    return parseInteger(s, s.substr(2), 16, false);
  }
  {
    // s cannot be empty here, because the empty text already returned null.
    bool negative = s[0] == '-';
    std::string_view digits = (s[0] == '-' || s[0] == '+') ? s.substr(1) : s;
    if (allOf(digits, isDigit)) return parseInteger(s, digits, 10, negative);
  }
  if (isCoreFloat(s)) {
    if (auto f = parseFloat(s)) return *f;
    return model::Value(std::string(s));
  }
  std::string_view unsigned_part = (s[0] == '-' || s[0] == '+') ? s.substr(1) : s;
  if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF") {
    double inf = std::numeric_limits<double>::infinity();
    return model::Value(s[0] == '-' ? -inf : inf);
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    return model::Value(std::numeric_limits<double>::quiet_NaN());
  }
  return model::Value(std::string(s));
}

namespace {

// The full form of the standard !! tags; the text after this prefix names the type.
constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

std::string where(const YAML::Node& node) {
  YAML::Mark m = node.Mark();
  // A node without a position gives an empty prefix, so the message then starts with its own text.
  if (m.is_null()) return "";
  return "line " + std::to_string(m.line + 1) + ", column " + std::to_string(m.column + 1) + ": ";
}

Expected<model::Value> scalarValue(const YAML::Node& node) {
  const std::string& tag = node.Tag();
  const std::string& text = node.Scalar();
  // The decoder gives plain scalars the tag "?" and quoted ones "!", so only unquoted text is
  // resolved by the schema.
  if (tag == "?") return ResolvePlainScalar(text);
  if (tag == "!" || tag.empty()) return model::Value(text);
  if (!tag.starts_with(kTagPrefix)) return model::Value(text);  // a local tag: keep the text
  std::string_view kind = std::string_view(tag).substr(kTagPrefix.size());
  if (kind == "str") return model::Value(text);
  model::Value resolved = ResolvePlainScalar(text);
  // !!float accepts any number, so "!!float 5" resolves to the integer 5 and is returned as 5.0.
  // "!!int 5.5" fails.
  bool fits = (kind == "null" && resolved.is_null()) || (kind == "bool" && resolved.is_boolean()) ||
              (kind == "int" && resolved.is_number_integer()) ||
              (kind == "float" && resolved.is_number());
  if (!fits) {
    return Fail("{}cannot read {} as !!{}", where(node), text, kind);
  }
  if (kind == "float") return model::Value(resolved.get<double>());
  return resolved;
}

}  // namespace

// The depth limit stops deep nesting and self-containing aliases before the stack runs out. The
// budget is charged on every visit, including repeated visits through aliases, so alias chains
// that expand too far fail.
Expected<model::Value> YAMLValue(const YAML::Node& node, YAMLBudget& budget, int depth) {
  if (depth > YAMLBudget::kMaxDepth) {
    return Fail("{}value nested deeper than {} levels", where(node), YAMLBudget::kMaxDepth);
  }
  if (budget.nodes_left == 0)
    return Fail("{}too many values (aliases expand too far)", where(node));
  --budget.nodes_left;
  switch (node.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null:
      return model::Value(nullptr);
    case YAML::NodeType::Scalar:
      // Checking before subtracting keeps the unsigned counter from wrapping below zero.
      if (budget.nodes_left < node.Scalar().size()) {
        return Fail("{}too many values (aliases expand too far)", where(node));
      }
      budget.nodes_left -= node.Scalar().size();
      return scalarValue(node);
    case YAML::NodeType::Sequence: {
      model::Value list = model::Value::array();
      for (const YAML::Node& item : node) {
        auto v = YAMLValue(item, budget, depth + 1);
        if (!v) return std::unexpected(v.error());
        list.push_back(std::move(*v));
      }
      return list;
    }
    case YAML::NodeType::Map: {
      model::Value map = model::Value::object();
      for (auto it = node.begin(); it != node.end(); ++it) {
        // Keys must be scalars and their text is used as written, so a later duplicate key
        // overwrites an earlier one.
        if (!it->first.IsScalar()) return Fail("{}map key is not a text", where(it->first));
        auto v = YAMLValue(it->second, budget, depth + 1);
        if (!v) return std::unexpected(v.error());
        map[it->first.Scalar()] = std::move(*v);
      }
      return map;
    }
  }
  // Reached only for a node type the switch does not list.
  return model::Value(nullptr);
}

}  // namespace corvane::rules
