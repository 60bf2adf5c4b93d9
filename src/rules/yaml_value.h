// YAML values with their natural types, as rule-pack conditions need them: an unquoted true is
// a boolean, 5 an integer, 5.5 a float, "udp" (quoted) a text, [fail, error] a list.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "model/evidence.h"

namespace corvane::rules {

/// The value of an unquoted scalar by the YAML 1.2 core schema: null (~, null, empty), boolean
/// (true/True/TRUE, false/...), integer (decimal, 0o octal, 0x hexadecimal; above the 64-bit
/// range an unsigned or else a float), float (1.5, .5, 1e3, .inf, -.Inf, .nan); a text otherwise,
/// also for a number whose magnitude no double can hold.
model::Value ResolvePlainScalar(std::string_view text);

/// Limits that keep a hostile document (nesting without end, an alias that contains itself,
/// "billion laughs" alias chains) from exhausting the stack or the memory.
struct YAMLBudget {
  size_t nodes_left;  // each converted node costs one, each byte of a text one more
  static constexpr int kMaxDepth = 64;
};

/// `node` as a value: scalars by their tag (plain ones resolved as above, quoted and block
/// ones as texts, explicit !!str/!!int/!!float/!!bool/!!null honoured), sequences as lists,
/// mappings as maps with their keys' texts. Errors name the position: "line %d, column %d: %s".
Expected<model::Value> YAMLValue(const YAML::Node& node, YAMLBudget& budget, int depth = 0);

}  // namespace corvane::rules
