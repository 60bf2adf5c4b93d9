// corvane-probe: the peer a provider or technician runs on a small internet host for the
// scanner's media path checks. See the README's "Deploying corvane-probe".
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>

#include "log/diag_log.h"
#include "net/termination.h"
#include "probe/options.h"
#include "probe/service.h"
#include "probe/token.h"

int main(int argc, char** argv) {
  using namespace corvane;
  probe::ProbeOptions options;
  std::string token_file;
  CLI::App app{
      "corvane-probe: probe server (TCP 7090 control, UDP media) and echo responder (UDP 40000 "
      "and 50000, TCP 2160) for Corvane's media path checks, and SIP mirror (UDP and TCP 5060).\n"
      "The token comes from --token-file or the environment variable CORVANE_PROBE_TOKEN,\n"
      "never from the command line. Logs go to standard error, one key=value line per session.",
      "corvane-probe"};
  app.add_option("--listen", options.listen_host, "IP address to listen on")->capture_default_str();
  app.add_option("--token-file", token_file, "file holding the token scanners must present");
  app.add_option("--media-port", options.media_port, "UDP port that echoes media packets")
      ->capture_default_str();
  app.add_option("--sip-port", options.sip_port, "UDP and TCP port of the SIP mirror")
      ->capture_default_str();
  app.add_option("--inbound-port", options.inbound_port,
                 "UDP port the server's own media packets are sent from")
      ->capture_default_str();
  // CLI11_PARSE returns from main on its own for --help and for a bad option, so every line below
  // runs with parsed options.
  CLI11_PARSE(app, argc, argv);

  log::DiagLog log(std::cerr);
  const char* env = std::getenv("CORVANE_PROBE_TOKEN");
  // An unset CORVANE_PROBE_TOKEN is passed as an empty string, and LoadToken decides between it
  // and token_file. A token error exits with status 2, apart from status 1 for a failure to start.
  auto token = probe::LoadToken(token_file, env != nullptr ? env : "");
  if (!token) {
    std::cerr << "corvane-probe: " << token.error().message << "\n";
    return 2;
  }
  options.token = std::move(*token);

  net::BlockTerminationSignals();  // before any thread starts, so only the wait below sees them
  // Start binds every port before returning; on failure nothing is serving and the process exits
  // with status 1.
  auto service = probe::ProbeService::Start(options, log);
  if (!service) {
    std::cerr << "corvane-probe: " << service.error().message << "\n";
    return 1;
  }
  // Blocks this thread until a termination signal arrives, while the service runs on its own
  // threads; the signal's name goes into the stopping line.
  const std::string signal = net::WaitForTermination();
  log.Info("stopping", {{"signal", signal}});
  (*service)->Stop();
  return 0;
}
