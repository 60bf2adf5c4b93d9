// corvane-desktop: the scanner's window. Starts the scan session (configuration, data
// directory, application log, store) and shows the embedded page in a WebKitGTK window.
#include <gtk/gtk.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "app/scan_session.h"
#include "config/config.h"
#include "desktop/desktop_shell.h"
#include "log/diag_log.h"
#include "net/context.h"
#include "net/terminal.h"
#include "ui/page_calls.h"

int main(int argc, char** argv) {
  using namespace corvane;
  CLI::App cli("Corvane Scanner: network-readiness scanner for hosted VoIP", "corvane-desktop");
  std::string config_path;
  desktop::TestDrive drive;
  cli.add_option("-c,--config", config_path, "Configuration file to use");
  // For the program's own tests: run one scan from the page, save a screenshot, print the
  // page's state and quit.
  cli.add_option("--test-drive", drive.template_name)->group("");
  cli.add_option("--screenshot", drive.screenshot)->group("");
  CLI11_PARSE(cli, argc, argv);
  if (!drive.template_name.empty() && drive.screenshot.empty()) {
    std::cerr << "Error: --test-drive needs --screenshot\n";
    return 2;
  }

  app::StartupOptions startup;
  if (!config_path.empty()) {
    // A file the user named must load; only the default place may be missing or broken.
    std::vector<std::string> warnings;
    auto cfg = config::LoadFrom(config_path, &warnings);
    for (const std::string& w : warnings) std::cerr << "warning: config: " << w << "\n";
    if (!cfg) {
      std::cerr << "Error: " << cfg.error().message << "\n";
      return 1;
    }
    startup.load_config = [cfg = *cfg] { return Expected<config::Config>(cfg); };
  }

  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "Error: cannot open the window: no display available\n";
    return 1;
  }

  net::Canceller cancel;
  net::InterruptCanceller interrupts(cancel);
  log::DiagLog diag(std::cerr);
  app::ScanSession session = app::ScanSession::Start(cancel.context(), startup, diag, std::cerr);
  ui::PageCalls calls(ui::NewSessionBackend(session));
  return desktop::RunWindow(calls, desktop::WindowSettings{}, drive, cancel);
}
