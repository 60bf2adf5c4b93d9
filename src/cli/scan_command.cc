#include "cli/scan_command.h"

#include <fmt/format.h>

#include <filesystem>

#include "app/scan_session.h"
#include "cli/config_source.h"
#include "cli/report.h"
#include "model/json.h"
#include "net/file.h"
#include "net/terminal.h"
#include "templates/template.h"

namespace corvane::cli {
namespace {

constexpr char kProgramName[] = "Corvane CLI";

struct ScanOptions {
  std::string template_name = "default";
  bool advanced = false;
  std::string config_path;
  bool json = false;
  std::string output;
  bool no_save = false;
  bool no_upload = false;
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
  app::StartupOptions startup;
  startup.program_name = kProgramName;
  // Loaded here rather than by the session so that a file the user named and that cannot be
  // used ends the command before anything is written to the data directory.
  auto cfg = LoadConfigFor(opts.config_path, env.err);
  if (!cfg) return 1;
  startup.load_config = [cfg = std::move(*cfg)] { return Expected<config::Config>(cfg); };
  app::ScanSession session = app::ScanSession::Start(env.ctx, startup, env.diag, env.err);

  // A template file is checked first so that what the scan will ignore or misread is said
  // plainly; the scan still runs it as it is.
  std::error_code ec;
  if (std::filesystem::exists(opts.template_name, ec)) {
    std::vector<std::string> problems;
    if (templates::Load(opts.template_name, &problems)) {
      for (const std::string& p : problems) {
        env.err << "warning: template " << opts.template_name << ": " << p << "\n";
      }
    }
  }

  const bool live = net::StderrIsTerminal();
  app::ScanOptions scan_options;
  scan_options.save = !opts.no_save;
  scan_options.upload = !opts.no_upload;
  scan_options.progress = ProgressPrinter(env.err, live);

  auto outcome = session.Scan(opts.template_name, opts.advanced, scan_options);
  if (live) env.err << "\r\033[K" << std::flush;
  if (!outcome) {
    env.err << outcome.error().message << "\n";
    return 1;
  }
  const model::ScanResult& scan = outcome->result;
  if (env.ctx.Done()) env.err << "scan cancelled: showing the checks that ran\n";

  if (!opts.output.empty()) {
    // Written whole, so an existing file is either kept or replaced by the complete scan;
    // owner-only like the stored scans, since a scan describes the site's network.
    auto written = net::WriteFileAtomic(opts.output, model::WriteScanResult(scan, 2) + "\n", 0600);
    if (!written) {
      env.err << "write scan file: " << written.error().message << "\n";
      return 1;
    }
  }
  if (opts.json) {
    env.out << model::WriteScanResult(scan) << "\n";
    env.err << "Upload: " << outcome->upload.Text() << "\n";
  } else {
    env.out << FormatReport(scan);
    env.out << "\nUpload: " << outcome->upload.Text() << "\n";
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
  sub.add_flag("--no-save", opts->no_save, "Do not store the scan in the data directory");
  sub.add_flag("--no-upload", opts->no_upload, "Do not upload the scan to the backend");
  return [opts, &env] { return RunScan(*opts, env); };
}

}  // namespace corvane::cli
