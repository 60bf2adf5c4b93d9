// How rule conditions read one value of a fact: as a number, as text, and when two values are
// equal. Values are JSON values (texts, booleans, integers, floats, lists, maps, null).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/evidence.h"

namespace corvane::rules {

/// The value as a number: integers, floats, and texts that read in full as a decimal
/// floating-point number (optional sign, digits, fraction, exponent; "Inf", "+Infinity",
/// "NaN" in any case). A text beyond the double range is not a number; one below it reads as
/// 0. Booleans, lists, maps and null are not numbers.
std::optional<double> numberValue(const model::Value& v);

/// The text form conditions compare and search: texts as they are; true/false; integers in
/// decimal; floats in the shortest form that reads back, in exponent form ("1e+06", "2.5e-05")
/// when the decimal exponent is below -4 or at least 6, "+Inf", "-Inf", "NaN"; lists as
/// "[a b]"; maps as "map[k1:v1 k2:v2]" in key order; null as "<nil>".
std::string valueText(const model::Value& v);
void appendValueText(const model::Value& v, std::string& out);

/// Two numbers compare numerically, two booleans as booleans, anything else by text form under
/// Unicode simple case folding: "TRUE" equals true, "5" equals 5.0, "Fail" equals "fail".
bool valuesEqual(const model::Value& a, const model::Value& b);

/// A value prepared once for many comparisons (a condition's value).
struct Comparand {
  explicit Comparand(const model::Value& v);
  const model::Value* value;
  std::optional<double> number;
  std::string text;
};

/// valuesEqual(v, c.value) without recomputing the comparand's number and text.
bool equalsComparand(const model::Value& v, const Comparand& c);

}  // namespace corvane::rules
