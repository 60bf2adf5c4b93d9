#include "cli/scan_command.h"

#include <fstream>

#include <fmt/format.h>

#include "cli/config_source.h"
#include "cli/report.h"
#include "model/json.h"
#include "net/terminal.h"
#include "scanner/scan.h"

namespace corvane::cli {
namespace {

constexpr const char* kScannerVersion = "0.1.0";

struct ScanOptions {
  std::string template_name = "default";
  bool advanced = false;
  std::string config_path;
  bool json = false;
  std::string output;
};

// Progress on stderr: one redrawn line on a terminal, plain lines otherwise.
engine::ProgressCallback ProgressPrinter(std::ostream& err, bool live) {
  return [&err, live](int current, int total, const std::string& name) {
    std::string text = fmt::format("[{}/{}] {}", current, total, name);
    if (live) {
      err << "\r\033[K" << text << std::flush;
    } else {
      err << text << "\n" << std::flush;
    }
  };
}

int RunScan(const ScanOptions& opts, Env& env) {
  config::Config cfg = LoadConfigOrWarn(opts.config_path, env.err);
  const bool live = net::StderrIsTerminal();

  scanner::ScanRequest request;
  request.template_name = opts.template_name;
  request.advanced = opts.advanced;
  request.scanner_version = kScannerVersion;
  request.config = &cfg;
  request.progress = ProgressPrinter(env.err, live);

  auto scan = scanner::Run(env.ctx, request, env.diag);
  if (live) env.err << "\r\033[K" << std::flush;
  if (!scan) {
    env.err << scan.error().message << "\n";
    return 1;
  }
  if (env.ctx.Done()) env.err << "scan cancelled: showing the checks that ran\n";

  if (!opts.output.empty()) {
    std::ofstream file(opts.output, std::ios::binary | std::ios::trunc);
    file << model::WriteScanResult(*scan, 2) << "\n";
    file.close();
    if (!file) {
      env.err << fmt::format("write {}: could not write the scan file\n", opts.output);
      return 1;
    }
  }
  if (opts.json) {
    env.out << model::WriteScanResult(*scan) << "\n";
  } else {
    env.out << FormatReport(*scan);
  }
  return 0;
}

}  // namespace

std::function<int()> SetupScanCommand(CLI::App& sub, Env& env) {
  auto opts = std::make_shared<ScanOptions>();
  sub.add_option("-t,--template", opts->template_name,
                 "Built-in template name or path to a template file")
      ->capture_default_str();
  sub.add_flag("-a,--advanced", opts->advanced, "Also run the template's advanced checks");
  sub.add_option("-c,--config", opts->config_path, "Configuration file to use");
  sub.add_flag("--json", opts->json, "Print the scan as JSON instead of the report");
  sub.add_option("-o,--output", opts->output, "Also write the scan as indented JSON to FILE");
  return [opts, &env] { return RunScan(*opts, env); };
}

}  // namespace corvane::cli
