/*
 * Turns a ScanRequest into a finished ScanResult. The template is loaded first, because check
 * selection, the run arguments and the remediation overrides all read it. An engine::Runner is
 * then assembled from the selected checks, the finishing stages built from the prepared rule
 * packs, and the progress callback. The runner is run once, and its results are patched with the
 * template's remediation texts. A null config is replaced by a default-constructed Config, so
 * every later step reads the same object.
 */
#include "scanner/scan.h"

#include <filesystem>
#include <set>

#include "base/quote.h"
#include "checks/catalogue_checks.h"
#include "engine/result_findings.h"
#include "engine/runner.h"
#include "model/enums.h"
#include "scanner/finishing_stages.h"
#include "scanner/rule_pack_preparation.h"

namespace corvane::scanner {

Expected<templates::Template> LoadTemplate(const std::string& name) {
  // The error_code overload keeps exists from throwing; a failed stat counts as "not there" and
  // falls through to the built-in lookup by name.
  std::error_code ec;
  if (std::filesystem::exists(name, ec)) return templates::Load(name);
  return templates::LoadBuiltin(name);
}

std::vector<std::shared_ptr<const engine::Check>> SelectChecks(
    const templates::Template& tmpl, bool advanced,
    const std::vector<std::shared_ptr<const engine::Check>>& catalogue) {
  // A set drops IDs listed in both lists. Membership is tested while walking the catalogue, so the
  // output keeps catalogue order and silently drops IDs the catalogue lacks.
  std::set<std::string> wanted(tmpl.Checks.Enabled.begin(), tmpl.Checks.Enabled.end());
  if (advanced) wanted.insert(tmpl.Checks.Advanced.begin(), tmpl.Checks.Advanced.end());
  // An empty set means no restriction. For example, a template with only an advanced list runs
  // every check in standard mode but just those listed checks in advanced mode.
  if (wanted.empty()) return catalogue;
  std::vector<std::shared_ptr<const engine::Check>> out;
  for (const auto& check : catalogue) {
    if (wanted.contains(check->ID())) out.push_back(check);
  }
  return out;
}

model::Args BuildArgs(const templates::Template& tmpl, bool advanced, const config::Config& cfg) {
  model::Args args;
  args.Targets = tmpl.Targets;
  for (const templates::CloudAsset& asset : tmpl.VoIPCloud) {
    // Each cloud asset becomes a target with the single fixed tag "cloud"; the braces fill the
    // target's fields in declaration order.
    args.CloudTargets.push_back(
        {asset.Name, asset.Host, asset.Port, asset.Protocol, asset.Required, {"cloud"}});
  }
  args.Thresholds = tmpl.Thresholds;
  args.Advanced = advanced;
  for (const config::ProbeEntry& probe : config::ActiveProbes(cfg)) {
    args.ProbeConfigs.push_back({probe.Name, probe.URL, probe.Token});
  }
  args.Token = cfg.Token;
  args.BackendURL = cfg.BackendURL;
  args.Services = cfg.PublicServices;
  return args;
}

void ApplyRemediationOverrides(const templates::Template& tmpl, model::ScanResult& scan) {
  if (!scan.Results) return;
  for (model::Result& r : *scan.Results) {
    // Results IsReportable rejects keep their advice; an empty text from RemediationFor also
    // leaves the check's advice in place.
    if (!engine::IsReportable(r.Status)) continue;
    std::string text = templates::RemediationFor(tmpl, r.CheckID, r.TargetLabel);
    if (!text.empty()) r.Remediation = std::move(text);
  }
}

Expected<model::ScanResult> Run(
    const net::Context& ctx, const ScanRequest& request, log::DiagLog& diag,
    const std::vector<std::shared_ptr<const engine::Check>>& catalogue) {
  auto tmpl = LoadTemplate(request.template_name);
  if (!tmpl) return Wrap("load template " + Quote(request.template_name), tmpl.error());

  // Declared here so that it outlives every use of the reference cfg below, including BuildArgs.
  const config::Config empty;
  const config::Config& cfg = request.config ? *request.config : empty;

  engine::Runner runner;
  runner.Checks = SelectChecks(*tmpl, request.advanced, catalogue);
  // Rule pack files are read anew on each Run, and their warnings reach diag before any check
  // runs.
  runner.Finish = MakeFinishingStages(PrepareRulePacks(cfg.DiagnosticRulePacks, diag));
  runner.Progress = request.progress;

  engine::RunRequest run;
  run.args = BuildArgs(*tmpl, request.advanced, cfg);
  run.template_name = tmpl->Name;
  run.template_version = tmpl->Version;
  run.scanner_version = request.scanner_version;
  run.mode = request.advanced ? model::mode::kAdvanced : model::mode::kStandard;

  model::ScanResult scan = runner.Run(ctx, run);
  // Done after runner.Run returns, so the error report and findings the run already built keep the
  // check's own remediation.
  ApplyRemediationOverrides(*tmpl, scan);
  return scan;
}

Expected<model::ScanResult> Run(const net::Context& ctx, const ScanRequest& request,
                                log::DiagLog& diag) {
  // The built-in catalogue is fetched on each call and fixes the order the checks run in.
  return Run(ctx, request, diag, checks::BuiltinChecks());
}

}  // namespace corvane::scanner
