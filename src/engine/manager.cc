/*
 * Runs the configured checks in sequence and builds fresh Args from the scan context for each one.
 * It collects all results, plus the findings derived from them, into one ManagerOutput.
 * Cancellation is tested only before each check starts, so a running check must observe the
 * context itself.
 */
#include "engine/manager.h"

#include "engine/catalogue.h"
#include "engine/result_findings.h"

namespace corvane::engine {

ManagerOutput Manager::Run(const net::Context& ctx, const std::string& scan_id,
                           const model::ScanContext& scan_context) const {
  ManagerOutput out;
  const int total = static_cast<int>(Checks.size());
  for (int i = 0; i < total; ++i) {
    // A cancellation keeps the results and findings of the checks already run in `out`, next to
    // the error.
    if (auto err = ctx.Err()) {
      out.error = Error{"run checks: " + err->message};
      return out;
    }
    const Check& check = *Checks[i];
    if (Progress) Progress(i + 1, total, check.Name());

    model::Args args = model::ToArgs(scan_context);
    args.BackendURL = BackendURL;
    args.Services = Services;
    std::vector<model::Result> results = check.Run(ctx, args);

    if (auto findings = FindingsFromResults(scan_id, results)) {
      // `findings` stays nullopt until some check yields a reportable result, so a clean scan
      // reports no findings vector at all.
      if (!out.findings) out.findings.emplace();
      out.findings->insert(out.findings->end(), findings->begin(), findings->end());
    }
    out.results.insert(out.results.end(), std::make_move_iterator(results.begin()),
                       std::make_move_iterator(results.end()));
  }
  return out;
}

std::vector<model::CheckMetadata> Manager::AvailableChecks() const {
  std::vector<model::CheckMetadata> out;
  for (const auto& check : Checks) out.push_back(MetadataFor(*check));
  return out;
}

}  // namespace corvane::engine
