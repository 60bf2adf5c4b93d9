// Runs checks strictly one after another, reporting progress before each and deriving
// findings from each check's results as soon as it returns.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/check.h"
#include "model/finding.h"
#include "model/public_services.h"
#include "model/scan_result.h"
#include "net/context.h"

namespace corvane::engine {

/// Called before each check with its position (from 1), the number of checks and its name.
using ProgressCallback = std::function<void(int current, int total, const std::string& name)>;

struct ManagerOutput {
  std::vector<model::Result> results;
  std::optional<std::vector<model::Finding>> findings;
  std::optional<Error> error;  // "run checks: <context error>" when cancelled between checks
};

struct Manager {
  std::vector<std::shared_ptr<const Check>> Checks;
  ProgressCallback Progress;  // may be empty
  std::string BackendURL;     // handed to every check in its Args
  // Handed to every check in its Args as well: the scan context does not carry it.
  model::PublicServices Services;

  /// Runs the checks in order; stops between checks once the context is cancelled.
  ManagerOutput Run(const net::Context& ctx, const std::string& scan_id,
                    const model::ScanContext& scan_context) const;

  /// One catalogue entry per check, in check order.
  std::vector<model::CheckMetadata> AvailableChecks() const;
};

}  // namespace corvane::engine
