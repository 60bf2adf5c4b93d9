// One scan from a template name or path: template, check selection, rule packs, targets,
// probes, the runner, and the template's remediation texts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "engine/check.h"
#include "engine/manager.h"
#include "log/diag_log.h"
#include "model/scan_result.h"
#include "net/context.h"
#include "templates/template.h"

namespace corvane::scanner {

/// A built-in template by name, or the file at `name` when such a path exists.
/// Errors are those of templates::Load and templates::LoadBuiltin.
Expected<templates::Template> LoadTemplate(const std::string& name);

/// The catalogue checks to run, in catalogue order: the template's "enabled" identifiers plus,
/// in advanced mode, its "advanced" ones; every check when that set is empty.
std::vector<std::shared_ptr<const engine::Check>> SelectChecks(
    const templates::Template& tmpl, bool advanced,
    const std::vector<std::shared_ptr<const engine::Check>>& catalogue);

struct ScanRequest {
  std::string template_name;  // built-in name or path
  bool advanced = false;
  std::string scanner_version;
  const config::Config* config = nullptr;  // null: an empty configuration
  engine::ProgressCallback progress;       // may be empty
};

/// Runs one scan with the built-in catalogue. The only error is a template that cannot be
/// loaded: "load template %q: %w". Warnings (a rule pack that fails to load) go to `diag`.
Expected<model::ScanResult> Run(const net::Context& ctx, const ScanRequest& request,
                                log::DiagLog& diag);

/// Run with another catalogue, in run order (tests use fake checks).
Expected<model::ScanResult> Run(const net::Context& ctx, const ScanRequest& request,
                                log::DiagLog& diag,
                                const std::vector<std::shared_ptr<const engine::Check>>& catalogue);

/// The Args of a scan: template targets, cloud assets as targets tagged "cloud", thresholds,
/// the advanced flag, the active probes, token and backend URL of the configuration.
model::Args BuildArgs(const templates::Template& tmpl, bool advanced, const config::Config& cfg);

/// Replaces the remediation of every non-passing result in `scan.Results` for which the
/// template has a text; the error report and findings keep the check's own advice.
void ApplyRemediationOverrides(const templates::Template& tmpl, model::ScanResult& scan);

}  // namespace corvane::scanner
