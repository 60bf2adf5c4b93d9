// The inferred network picture of a scan, as seen from the scanning PC: the scanner, the LAN
// devices discovery found, the configured targets and, behind an Internet node, the cloud
// targets. Built from the scan context and the results only; nothing is probed for it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "model/discovered_device.h"
#include "model/result.h"
#include "model/scan_result.h"
#include "model/target.h"
#include "model/topology.h"

namespace corvane::topology {

/// The topology of one scan. `hostname` is the local computer name (may be empty: the agent is
/// then "local-scanner"); `devices` is the device list taken from discovery. Nodes and edges are
/// de-duplicated (first node per ID, first edge per from>to>type>label); targets without a host
/// and devices without an IP are skipped. Never fails.
model::NetworkTopology BuildTopology(std::string_view scan_id, std::string_view hostname,
                                     const std::vector<model::Result>& results,
                                     const model::ScanContext& context,
                                     const std::vector<model::DiscoveredDevice>& devices);

/// Trimmed, lower case, with blanks, "/", "\", "#", "?" and "&" replaced by "_"; "unknown" when
/// empty. Colons and dots stay ("target:10.20.30.40:5060").
std::string safeIDPart(std::string_view text);

/// "pbx" or "sip_endpoint" by the first tag that names one, else "sip_endpoint" for a protocol
/// containing "sip", else "target".
std::string topologyTypeForTarget(const model::Target& target);

/// The status of a target from the results that name it: "err" on any fail or error, else
/// "warn" on any warn, else "ok" on any pass, else "unknown".
std::string targetStatus(const model::Target& target, const std::vector<model::Result>& results);

/// Only entries with a key and a value that, trimmed, is neither empty, "0" nor "false"; values
/// trimmed.
std::map<std::string, std::string> cleanMetadata(const std::map<std::string, std::string>& in);

}  // namespace corvane::topology
