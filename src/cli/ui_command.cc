/*
 * Runs the browser UI. It builds a page backend: a canned one from stored results, or one over a
 * live ScanSession started from the user's configuration. The backend is wrapped in PageCalls and
 * served with UiServer. The command prints the URL and may open a browser on a background thread.
 * It then sleeps until the context ends, stops the server and joins the opener.
 */
#include "cli/ui_command.h"

#include <cstdlib>
#include <optional>
#include <thread>

#include "app/scan_session.h"
#include "cli/config_source.h"
#include "net/process.h"
#include "ui/canned_backend.h"
#include "ui/page_calls.h"
#include "ui/ui_server.h"

namespace corvane::cli {
namespace {

constexpr char kProgramName[] = "Corvane UI";
// Bounds how long the xdg-open call may run, and so how long the join at exit can wait for it.
constexpr auto kOpenTimeout = std::chrono::seconds(10);

struct UiOptions {
  std::string config_path;
  std::string listen = "127.0.0.1";
  bool no_open = false;
  std::string canned;  // tests only: answer Scan from stored results
};

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Either variable counts when set and non-empty; an empty value is treated as unset.
  return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

int RunUi(const UiOptions& opts, Env& env) {
  // Declared before calls and the server, so the session is destroyed after the backend and server
  // that use it.
  std::optional<app::ScanSession> session;
  std::unique_ptr<ui::PageBackend> backend;
  if (!opts.canned.empty()) {
    auto canned = ui::NewCannedBackend(opts.canned);
    if (!canned) {
      env.err << "Error: " << canned.error().message << "\n";
      return 1;
    }
    backend = std::move(*canned);
  } else {
    app::StartupOptions startup;
    startup.program_name = kProgramName;
    // A file the user named that cannot be used ends the command, as for scan.
    auto cfg = LoadConfigFor(opts.config_path, env.err);
    if (!cfg) return 1;
    startup.load_config = [cfg = std::move(*cfg)] { return Expected<config::Config>(cfg); };
    session.emplace(app::ScanSession::Start(env.ctx, startup, env.diag, env.err));
    backend = ui::NewSessionBackend(*session);
  }
  ui::PageCalls calls(std::move(backend));

  auto server = ui::UiServer::Start(calls, {.address = opts.listen});
  if (!server) {
    env.err << "Error: " << server.error().message << "\n";
    return 1;
  }
  const std::string url = (*server)->URL();
  if (!ui::IsLoopbackAddress(opts.listen)) {
    env.err << "WARNING: corvane ui is listening on " << opts.listen
            << ", not only on this machine.\n"
            << "WARNING: anyone who can reach that address and learns the URL below can run "
               "scans from this machine.\n"
            << std::flush;
  }
  env.out << "Corvane UI: open " << url << "\n"
          << "Keep the URL private: it is the key to this session. Press Ctrl-C to stop.\n"
          << std::flush;

  std::thread opener;
  if (!opts.no_open && HasDisplay()) {
    net::Context ctx = env.ctx.WithTimeout(kOpenTimeout);
    // ctx and url are captured by value for the thread's own use; the process result is ignored.
    opener = std::thread([ctx, url] { (void)net::RunProcess(ctx, {"xdg-open", url}); });
  }
  // The loop keeps sleeping in one-hour steps while Sleep returns true; once env.ctx ends, as on
  // Ctrl-C, it falls through to shutdown.
  while (env.ctx.Sleep(std::chrono::hours(1))) {
  }
  (*server)->Stop();
  // Joined only after the server stops; the opener's timeout context limits the wait.
  if (opener.joinable()) opener.join();
  return 0;
}

}  // namespace

std::function<int()> SetupUiCommand(CLI::App& sub, Env& env) {
  auto opts = std::make_shared<UiOptions>();
  sub.add_option("-c,--config", opts->config_path, "Configuration file to use");
  sub.add_option("--listen", opts->listen,
                 "Address to listen on (default 127.0.0.1; another address exposes the scanner "
                 "to the network)")
      ->capture_default_str();
  sub.add_flag("--no-open", opts->no_open, "Do not open the page in a browser");
  // For the page's tests: Scan answers from a manifest of stored results (see canned_backend.h).
  sub.add_option("--test-canned", opts->canned)->group("");
  return [opts, &env] { return RunUi(*opts, env); };
}

}  // namespace corvane::cli
