// The built-in checks, as the scan orchestration runs them.
#pragma once

#include <memory>
#include <vector>

#include "engine/check.h"

namespace corvane::checks {

/// One instance of every built-in check, in catalogue (run) order.
std::vector<std::shared_ptr<const engine::Check>> BuiltinChecks();

}  // namespace corvane::checks
