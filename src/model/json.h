// The JSON form of the scan records.
//
// Keys are written in field order; fields marked "omit" are left out when empty; lists that
// were never created (nullopt) are written as null; maps are written in ascending byte order
// of their keys; times as RFC 3339; floats in the shortest form that reads back to the same
// value (integral floats keep a ".0", so they read back as floats). The probe token is never
// written. Readers ignore unknown keys, accept null for every list and map, and refuse a value
// of the wrong type with an error that names the field.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/scan_result.h"

namespace corvane::model {

using OrderedJSON = nlohmann::ordered_json;

OrderedJSON ToJSON(const Target& v);
OrderedJSON ToJSON(const Thresholds& v);
OrderedJSON ToJSON(const ProbeConfig& v);
OrderedJSON ToJSON(const Result& v);
OrderedJSON ToJSON(const Finding& v);
OrderedJSON ToJSON(const CheckMetadata& v);
OrderedJSON ToJSON(const DiscoveredDevice& v);
OrderedJSON ToJSON(const TopologyNode& v);
OrderedJSON ToJSON(const TopologyEdge& v);
OrderedJSON ToJSON(const TopologyDevice& v);
OrderedJSON ToJSON(const NetworkTopology& v);
OrderedJSON ToJSON(const ScanContext& v);
OrderedJSON ToJSON(const ScanSummary& v);
OrderedJSON ToJSON(const DiagnosticRulePackSummary& v);
OrderedJSON ToJSON(const ScanResult& v);

/// A list of records as a JSON array (for evidence that holds records, such as devices).
template <class T>
OrderedJSON ToJSONList(const std::vector<T>& list) {
  OrderedJSON out = OrderedJSON::array();
  for (const T& item : list) out.push_back(ToJSON(item));
  return out;
}

/// Compact JSON text, or indented by `indent` spaces per level when indent >= 0. Integers and
/// floats stay apart; a float is written in the shortest form that reads back to the same
/// value ("2", not "2.0"), so a float that is a whole number reads back as an integer.
std::string WriteScanResult(const ScanResult& scan, int indent = -1);

/// How deeply lists and objects may nest in a stored scan. Real scans need fewer than ten
/// levels; a few hundred leaves room for any evidence while bounding the recursion that
/// copying a JSON tree does.
inline constexpr int kMaxJSONDepth = 256;

/// Parses a stored scan. Errors: "parse scan: %w" for text that is not JSON (also a number
/// out of the range of a double, and nesting deeper than kMaxJSONDepth: "nested deeper than
/// 256 levels"), "read scan: <field path>: <problem>" for a value of the wrong type or an
/// integer outside the 64-bit range (single fields and list items alike).

/// Any JSON value (a log batch, say) written like WriteScanResult writes a scan.
std::string WriteJSON(const OrderedJSON& value, int indent = -1);
Expected<ScanResult> ReadScanResult(std::string_view text);

Expected<Result> ResultFromJSON(const nlohmann::json& j);
Expected<std::vector<DiscoveredDevice>> DevicesFromJSON(const nlohmann::json& j);

}  // namespace corvane::model
