/*
 * Reads a rule-fact value as a number and as text, and decides when two values are equal. A text
 * counts as a number only when parseNumberText accepts the whole string. Floats print through
 * appendFloat, and appendValueText recurses through lists and maps to build one text form. A
 * Comparand computes a value's number and text once, and equalsComparand compares other values
 * against those cached results. valuesEqual builds a temporary Comparand from its second argument.
 */
#include "rules/fact_value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/unicode_text.h"

namespace corvane::rules {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

// A decimal floating-point text read in full; nullopt for anything else.
std::optional<double> parseNumberText(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool negative = false;
  std::string_view body = s;
  // The sign comes off here because std::from_chars rejects a leading '+'. What is left must then
  // start with a digit or '.', so "+-5" fails below.
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equalsIgnoringASCIICase(body, "inf") || equalsIgnoringASCIICase(body, "infinity")) {
    double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  if (equalsIgnoringASCIICase(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // digits [. digits] [e [sign] digits], at least one mantissa digit.
  size_t i = 0, mantissa_digits = 0, int_digits = 0, leading_zeros = 0;
  // leading_zeros counts only the zeros before the first nonzero integer digit. That makes
  // int_digits - leading_zeros the number of significant integer digits, which the range test
  // below uses.
  bool seen_nonzero = false;
  while (i < body.size() && isDigit(body[i])) {
    if (body[i] != '0') seen_nonzero = true;
    if (!seen_nonzero) ++leading_zeros;
    ++i, ++mantissa_digits, ++int_digits;
  }
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && isDigit(body[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    size_t exp_start = j;
    while (j < body.size() && isDigit(body[j])) ++j;
    if (j == exp_start) return std::nullopt;
    i = j;
  }
  // The scan up to here must reach the end, so trailing text is rejected: "0x10" stops at 'x' and
  // "1_000" stops at '_'.
  if (i != body.size()) return std::nullopt;
  double d = 0;
  auto [end, ec] =
      std::from_chars(body.data(), body.data() + body.size(), d, std::chars_format::general);
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Beyond the double range is not a number; a value too small to represent reads as 0.
    // Tell them apart by the magnitude: overflow needs a large positive decimal exponent.
    int64_t exponent = 0;
    // The exponent is clamped at one billion digit by digit, so a very long exponent cannot
    // overflow int64_t.
    if (size_t e = body.find_first_of("eE"); e != std::string_view::npos) {
      std::string_view ex = body.substr(e + 1);
      bool neg = !ex.empty() && ex[0] == '-';
      if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.remove_prefix(1);
      for (char c : ex) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
      if (neg) exponent = -exponent;
    }
    // Worked: "1e400" gives 1 + 400 = 401 > 0, so it is not a number. "1e-400" gives 1 - 400 =
    // -399 and reads as 0. "0.5e-400" has no significant integer digit, so it gives 0 - 400.
    int64_t magnitude = static_cast<int64_t>(int_digits - leading_zeros) + exponent;
    if (magnitude > 0) return std::nullopt;
    d = 0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  // The sign is applied last, so "-.5" yields -0.5 and "-1e-400" yields negative zero.
  return negative ? -d : d;
}

void appendFloat(double d, std::string& out) {
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d > 0 ? "+Inf" : "-Inf";
    return;
  }
  char buf[64];
  // Without a precision, std::to_chars gives the shortest scientific text that reads back to the
  // same double, with a signed exponent of at least two digits.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(end - buf));  // "-1.2345e+06"
  size_t e = sci.find('e');
  int exponent = 0;
  // The '+' is skipped because from_chars for integers accepts '-' but not '+'.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  if (exponent < -4 || exponent >= 6) {
    out.append(sci);
    return;
  }
  std::string_view mantissa = sci.substr(0, e);
  bool negative = !mantissa.empty() && mantissa[0] == '-';
  if (negative) {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // The decimal point goes after exponent + 1 digits.
  int point = exponent + 1;
  // Worked: 0.0001 is "1e-04", so point is -3, giving "0.", then three zeros, then "1".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    // Worked: 2.5 is "2.5e+00" with digits "25" and point 1, so it splits as "2", ".", "5".
    out.append(digits, 0, static_cast<size_t>(point));
    out += '.';
    out.append(digits, static_cast<size_t>(point), std::string::npos);
  }
}

}  // namespace

std::optional<double> numberValue(const model::Value& v) {
  switch (v.type()) {
    case model::Value::value_t::number_integer:
      return static_cast<double>(v.get<int64_t>());
    case model::Value::value_t::number_unsigned:
      return static_cast<double>(v.get<uint64_t>());
    case model::Value::value_t::number_float:
      return v.get<double>();
    case model::Value::value_t::string:
      return parseNumberText(v.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

void appendValueText(const model::Value& v, std::string& out) {
  switch (v.type()) {
    case model::Value::value_t::null:
    case model::Value::value_t::discarded:
      out += "<nil>";
      return;
    case model::Value::value_t::string:
      out += v.get_ref<const std::string&>();
      return;
    case model::Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case model::Value::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      return;
    case model::Value::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      return;
    case model::Value::value_t::number_float:
      appendFloat(v.get<double>(), out);
      return;
    // Items go through this same function, so nested lists and maps nest in brackets and texts
    // inside them appear without quotes.
    case model::Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const model::Value& item : v) {
        if (!first) out += ' ';
        first = false;
        appendValueText(item, out);
      }
      out += ']';
      return;
    }
    case model::Value::value_t::object: {
      out += "map[";
      bool first = true;
      for (const auto& [key, item] : v.items()) {  // nlohmann::json keeps keys sorted
        if (!first) out += ' ';
        first = false;
        out += key;
        out += ':';
        appendValueText(item, out);
      }
      out += ']';
      return;
    }
    case model::Value::value_t::binary: {
      out += '[';
      bool first = true;
      for (uint8_t byte : v.get_binary()) {
        if (!first) out += ' ';
        first = false;
        out += std::to_string(byte);
      }
      out += ']';
      return;
    }
  }
}

std::string valueText(const model::Value& v) {
  if (v.is_string()) return v.get<std::string>();
  std::string out;
  appendValueText(v, out);
  return out;
}

// The Comparand keeps only a pointer to v, so v must outlive it. The temporary in valuesEqual
// lives until its call returns.
Comparand::Comparand(const model::Value& v)
    : value(&v), number(numberValue(v)), text(valueText(v)) {}

bool equalsComparand(const model::Value& v, const Comparand& c) {
  // Numbers are tried first, so "5" against 5.0 compares as 5 == 5. When both sides read as
  // numbers and one is NaN, this returns false and never falls through to the text comparison.
  if (c.number) {
    if (std::optional<double> n = numberValue(v)) return *n == *c.number;
  }
  // Two booleans compare directly. A boolean against a number falls through to text, so 1 and true
  // compare as "1" against "true".
  if (v.is_boolean() && c.value->is_boolean()) return v.get<bool>() == c.value->get<bool>();
  if (v.is_string()) return EqualFold(v.get_ref<const std::string&>(), c.text);
  // Everything else compares by text form under EqualFold, so null equals "<NIL>" and the list
  // ["a","b"] equals "[A B]".
  return EqualFold(valueText(v), c.text);
}

bool valuesEqual(const model::Value& a, const model::Value& b) {
  return equalsComparand(a, Comparand(b));
}

}  // namespace corvane::rules
