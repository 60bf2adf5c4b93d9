/*
 * Registers the `scans` and `upload` subcommands. Each binds its options to a shared StoreOptions
 * that the returned callable reads once parsing is done. Both callables load the configuration,
 * derive the data directory from it and hand over to RunScansList or RunUpload. `upload` first
 * requires IDs or --pending.
 */
#include "cli/store_subcommands.h"

#include "cli/config_source.h"
#include "cli/store_commands.h"

namespace corvane::cli {
namespace {

struct StoreOptions {
  std::string config_path;
  std::vector<std::string> scan_ids;
  bool pending = false;
};

// The data directory of the configuration, or "." as the desktop program falls back to.
std::string DataDirOf(const config::Config& cfg, std::ostream& err) {
  auto dir = config::DataDirPath(cfg);
  if (dir) return *dir;
  // A configuration without a usable data directory only warns, and the command goes on in the
  // working directory.
  err << "warning: " << dir.error().message << "; using the working directory\n";
  return ".";
}

}  // namespace

std::function<int()> SetupScansCommand(CLI::App& sub, Env& env) {
  auto opts = std::make_shared<StoreOptions>();
  sub.add_option("-c,--config", opts->config_path, "Configuration file to use");
  return [opts, &env] {
    auto cfg = LoadConfigFor(opts->config_path, env.err);
    if (!cfg) return 1;
    return RunScansList(env.ctx, *cfg, DataDirOf(*cfg, env.err), env.out, env.err);
  };
}

std::function<int()> SetupUploadCommand(CLI::App& sub, Env& env) {
  auto opts = std::make_shared<StoreOptions>();
  sub.add_option("-c,--config", opts->config_path, "Configuration file to use");
  sub.add_option("scan_ids", opts->scan_ids, "IDs of stored scans to upload");
  sub.add_flag("--pending", opts->pending, "Upload every stored scan that is still queued");
  return [opts, &env] {
    // Status 2 marks a usage error, returned before any configuration is loaded.
    if (opts->scan_ids.empty() && !opts->pending) {
      env.err << "upload: name scan IDs or use --pending\n";
      return 2;
    }
    auto cfg = LoadConfigFor(opts->config_path, env.err);
    if (!cfg) return 1;
    return RunUpload(env.ctx, *cfg, DataDirOf(*cfg, env.err), opts->scan_ids, opts->pending,
                     env.out, env.err, env.diag);
  };
}

}  // namespace corvane::cli
