// Builders of the results that engine, rule and topology tests feed to the code under test:
// only the fields a test names are set, everything else keeps the record's default.
#pragma once

#include <string>

#include "model/result.h"

namespace corvane::testing {

/// A result of check `check` with `status` and `evidence`.
model::Result MakeResult(std::string check, std::string status, model::Evidence evidence = {});

/// A result of check `check` with `status` for `target`, with optional summary and label.
model::Result MakeTargetResult(std::string check, std::string status, std::string target = "",
                               std::string summary = "", std::string label = "");

}  // namespace corvane::testing
