// What every check is handed: targets, thresholds, probe servers and the scan's arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/public_services.h"

namespace corvane::model {

/// One endpoint to test.
struct Target {
  std::string Label;
  std::string Host;
  int64_t Port = 0;      // 0 when the endpoint has none
  std::string Protocol;  // as written in the template: "tcp", "udp", "https", "sip", ...
  bool Required = false;
  std::vector<std::string> Tags;  // cloud endpoints carry "cloud"

  friend bool operator==(const Target&, const Target&) = default;
};

/// Quality limits; 0 switches a limit off.
struct Thresholds {
  int64_t LatencyWarnMS = 0;
  int64_t LatencyFailMS = 0;
  int64_t JitterWarnMS = 0;
  int64_t JitterFailMS = 0;
  double PacketLossWarnPct = 0;
  double PacketLossFailPct = 0;

  friend bool operator==(const Thresholds&, const Thresholds&) = default;
};

/// One remote probe server.
struct ProbeConfig {
  std::string Name;
  std::string URL;
  std::string Token;  // this server's own token, sent instead of Args.Token when set; secret

  friend bool operator==(const ProbeConfig&, const ProbeConfig&) = default;
};

/// The arguments of every check's Run. In memory only, never serialised.
struct Args {
  std::vector<Target> Targets;
  std::vector<Target> CloudTargets;
  model::Thresholds Thresholds;
  bool Advanced = false;
  std::vector<ProbeConfig> ProbeConfigs;  // the first is the primary one
  std::string Token;                      // secret: never logged, never in a result
  std::string BackendURL;
  /// The public endpoints of the checks that need them; empty unless the scan fills them in
  /// (from the configuration, whose defaults are the production services).
  PublicServices Services;
};

}  // namespace corvane::model
