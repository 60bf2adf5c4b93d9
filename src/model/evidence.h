// Evidence: measured facts of a result under keys fixed by each check.
//
// Values are JSON values: bool, 64-bit integer, float (kept distinct from integers), text,
// lists and maps. Records such as discovered devices are stored in their JSON form, so that
// every value is written and read back without loss. Maps keep their keys in ascending byte
// order, which is the order they are written in.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace corvane::model {

using Value = nlohmann::json;
using Evidence = std::map<std::string, Value>;

}  // namespace corvane::model
