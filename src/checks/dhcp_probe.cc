/*
 * Runs the two halves of the rogue-DHCP check and turns each into a model::Result. The passive
 * half reads the PC's leases and judges them for servers off the local subnet, unknown servers,
 * and more than one server. The active half binds a UDP socket, broadcasts one DISCOVER, and
 * collects the distinct servers of valid replies until a deadline. Each judge starts from a copy
 * of a static base result, and timed() adds start, end and duration around reading and judging.
 * Run returns the passive result before the active one, the same order as BaseResults.
 */
#include "checks/dhcp_probe.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>

#include "model/enums.h"
#include "model/time.h"
#include "net/interfaces.h"
#include "net/udp.h"

namespace corvane::checks {
namespace {

// A BOOTP message fits 576 bytes, the minimum datagram every IPv4 host accepts.
constexpr size_t kReplyBuffer = 576;

// Tags of the passive result. The active result repeats them and adds "active".
const std::vector<std::string> kTags = {"dhcp", "network", "misconfiguration"};

// The function-local static is built once on first use. Each judge copies it and then fills in
// status, summary and evidence.
const model::Result& passiveBase() {
  static const model::Result base{
      .CheckID = std::string(DHCPProbe::kID),
      .CheckName = std::string(DHCPProbe::kName),
      .Target = "dhcp-passive",
      .TargetLabel = "DHCP assignments (passive)",
      .Severity = model::severity::kHigh,
      .Certainty = model::certainty::kVerified,
      .Mode = model::mode::kStandard,
      .Verification = model::verification::kLocal,
      .Tags = kTags,
  };
  return base;
}

const model::Result& activeBase() {
  static const model::Result base{
      .CheckID = std::string(DHCPProbe::kID),
      .CheckName = std::string(DHCPProbe::kName),
      .Target = "dhcp-active",
      .TargetLabel = "DHCP DISCOVER probe (active)",
      .Severity = model::severity::kHigh,
      .Certainty = model::certainty::kVerified,
      .Mode = model::mode::kStandard,
      .Verification = model::verification::kLocal,
      .Tags = {"dhcp", "network", "misconfiguration", "active"},
  };
  return base;
}

// Reads bytes at offsets 0, 3, ..., 15 as up to two hex digits each, so "52:54:00:aa:bb:cc" gives
// 0x52 ... 0xcc. The separator characters are not checked.
std::optional<HardwareAddress> parseMAC(const std::string& text) {
  HardwareAddress mac{};
  if (text.size() < 17) return std::nullopt;
  for (size_t i = 0; i < 6; ++i) {
    unsigned value = 0;
    if (std::sscanf(text.c_str() + 3 * i, "%2x", &value) != 1) return std::nullopt;
    mac[i] = static_cast<uint8_t>(value);
  }
  return mac;
}

template <class Body>
model::Result timed(Body body) {
  // The start is taken before the body runs, so reading leases or probing counts toward the
  // duration.
  const model::Time started = model::Now();
  model::Result r = body();
  r.StartedAt = started;
  r.CompletedAt = model::Now();
  r.DurationMS = model::MillisecondsBetween(r.StartedAt, r.CompletedAt);
  return r;
}

}  // namespace

// Passive first, then active, matching the order of Run.
std::vector<model::Result> DHCPProbe::BaseResults() const { return {passiveBase(), activeBase()}; }

HardwareAddress scannerMAC() {
  if (auto interfaces = net::Interfaces()) {
    for (const net::Interface& i : *interfaces) {
      // Interfaces that are down or loopback are skipped, and the first one with a parsable
      // address wins.
      if (!i.up || i.loopback) continue;
      if (auto mac = parseMAC(i.hardware_address)) return *mac;
    }
  }
  std::random_device source;
  HardwareAddress mac{};
  for (uint8_t& b : mac) b = static_cast<uint8_t>(source());
  // Clearing bit 0 makes the address unicast and setting bit 1 marks it locally administered. For
  // example, 0x53 becomes 0x52.
  mac[0] = static_cast<uint8_t>((mac[0] & 0xfe) | 0x02);  // unicast, locally administered
  return mac;
}

Expected<DHCPDiscoverOutcome> sendDHCPDiscover(const net::Context& ctx,
                                               net::Clock::duration collect, uint16_t client_port) {
  DHCPDiscoverOutcome outcome;
  // reuse_address lets the socket share port 68 with the system's own DHCP client.
  const net::UdpOptions options{.broadcast = true, .reuse_address = true};
  auto socket = net::UdpSocket::Bind(fmt::format("0.0.0.0:{}", client_port), options);
  if (!socket) {
    // The reason is kept so the active judge can explain a silent result. Port 0 lets the system
    // pick a free port.
    outcome.port68_error = socket.error().message;
    socket = net::UdpSocket::Bind("0.0.0.0:0", {.broadcast = true});
    if (!socket) return Wrap("listen UDP", socket.error());
  }
  const std::string& local = socket->LocalAddress();
  outcome.listen_port = static_cast<uint16_t>(std::stoi(local.substr(local.rfind(':') + 1)));

  std::random_device source;
  // A random xid means dhcpReplyServer rejects replies meant for other clients' transactions.
  const uint32_t xid = source();
  const std::string discover = buildDHCPDiscover(xid, scannerMAC());
  if (auto sent = socket->SendTo(ctx, discover, "255.255.255.255:67"); !sent) {
    return Wrap("send DISCOVER", sent.error());
  }

  const net::Clock::time_point deadline = net::Clock::now() + collect;
  // The socket deadline keeps ReceiveFrom from blocking past the collect time. The loop also stops
  // when the context ends.
  socket->SetDeadline(deadline);
  std::array<char, kReplyBuffer> buffer;
  std::string from;
  while (!ctx.Done() && net::Clock::now() < deadline) {
    auto n = socket->ReceiveFrom(ctx, buffer, from);
    // Any receive error, the deadline included, ends collection, and the servers found so far are
    // still returned.
    if (!n) break;
    const std::string source_ip = from.substr(0, from.rfind(':'));
    auto server = dhcpReplyServer(std::string_view(buffer.data(), *n), xid, source_ip);
    // Duplicates are dropped, so a server that answers twice is listed once, in order of its first
    // answer.
    if (server && std::find(outcome.servers.begin(), outcome.servers.end(), *server) ==
                      outcome.servers.end()) {
      outcome.servers.push_back(*server);
    }
  }
  return outcome;
}

model::Result judgeDHCPLeases(const Expected<std::vector<dhcpAssignment>>& leases) {
  model::Result r = passiveBase();
  // A read error is not proof of anything, so the result is a warning with certainty NotObservable
  // rather than a failure.
  if (!leases) {
    r.Status = model::status::kWarn;
    r.Certainty = model::certainty::kNotObservable;
    r.Summary = fmt::format("DHCP passive check could not read OS network config: {}",
                            leases.error().message);
    r.Evidence["error"] = leases.error().message;
    return r;
  }
  if (leases->empty()) {
    r.Status = model::status::kPass;
    r.Summary = "No DHCP-assigned interfaces found (static IP or no active LAN interfaces)";
    r.Evidence["dhcp_interfaces"] = int64_t{0};
    return r;
  }
  std::map<std::string, int> tally;
  std::vector<std::string> issues;
  model::Value interfaces = model::Value::array();
  for (const dhcpAssignment& a : *leases) {
    ++tally[a.dhcp_server];
    model::Value m = {{"interface", a.interface_name},
                      {"local_ip", a.local_ip},
                      {"dhcp_server", a.dhcp_server},
                      {"gateway", a.gateway}};
    // The off-subnet test runs only when server, address and mask are all known. sameSubnet
    // returns true for non-IPv4 values, so those are never flagged.
    if (!a.dhcp_server.empty() && !a.local_ip.empty() && !a.subnet_mask.empty() &&
        !sameSubnet(a.local_ip, a.dhcp_server, a.subnet_mask)) {
      issues.push_back(fmt::format(
          "Interface {}: DHCP server {} is NOT on the local subnet ({}/{}) — possible rogue or "
          "misconfigured DHCP",
          a.interface_name, a.dhcp_server, a.local_ip, a.subnet_mask));
      m["rogue_suspect"] = true;
      m["rogue_reason"] = "dhcp_server_off_subnet";
    }
    if (a.dhcp_server.empty() || a.dhcp_server == "0.0.0.0") {
      issues.push_back(fmt::format(
          "Interface {}: DHCP server address not populated — phone may be using APIPA or static "
          "config",
          a.interface_name));
      m["rogue_suspect"] = false;
      m["rogue_reason"] = "dhcp_server_unknown";
    }
    interfaces.push_back(std::move(m));
  }
  std::vector<std::string> servers;
  for (const auto& [server, count] : tally) {
    if (!server.empty() && server != "0.0.0.0") servers.push_back(server);
  }
  if (servers.size() > 1) {
    issues.push_back(fmt::format(
        "Multiple DHCP servers detected on this host: {} — this can cause phones to receive "
        "incorrect gateway, VLAN, or TFTP provisioning settings",
        fmt::join(servers, ", ")));
  }
  r.Evidence["interfaces"] = std::move(interfaces);
  r.Evidence["dhcp_servers_found"] = servers;
  if (!issues.empty()) {
    r.Evidence["issues"] = issues;
    r.Status = model::status::kWarn;
    // The summary names the issue count and only the first issue. The full list is in Evidence
    // "issues".
    r.Summary = fmt::format("DHCP: {} issue(s) detected — {}", issues.size(), issues.front());
    r.Remediation =
        "Verify that all phones are receiving DHCP from the correct server (typically the core "
        "router/gateway or a dedicated DHCP server on the voice VLAN). Rogue DHCP can cause "
        "phones to receive wrong gateway, DNS, or TFTP server settings, preventing provisioning "
        "and registration.";
    r.FollowUp =
        "Run the active DHCP discover probe result to check for rogue servers responding on the "
        "broadcast domain. Check DHCP snooping on managed switches if rogue DHCP is confirmed.";
  } else {
    r.Status = model::status::kPass;
    r.Summary = fmt::format(
        "DHCP passive: {} interface(s) assigned from {} server(s) — no off-subnet or duplicate "
        "servers detected",
        leases->size(), servers.size());
  }
  return r;
}

model::Result judgeDHCPDiscover(const Expected<DHCPDiscoverOutcome>& outcome) {
  model::Result r = activeBase();
  if (!outcome) {
    r.Status = model::status::kWarn;
    r.Certainty = model::certainty::kNotObservable;
    r.Limitations =
        "Active DHCP DISCOVER requires UDP socket access. On Windows the OS DHCP client owns port "
        "68; this probe uses a broadcast-flagged packet from a high port — if switches block "
        "non-standard BOOTP source ports the result may be incomplete.";
    r.Summary = fmt::format(
        "Active DHCP DISCOVER probe could not complete: {} — check passive result for DHCP "
        "server info",
        outcome.error().message);
    r.Evidence["error"] = outcome.error().message;
    r.Evidence["offers"] = model::Value::array();
    return r;
  }
  const std::vector<std::string>& servers = outcome->servers;
  r.Evidence["offers_received"] = static_cast<int64_t>(servers.size());
  r.Evidence["server_ips"] = servers;
  r.Evidence["listen_port"] = static_cast<int64_t>(outcome->listen_port);
  // Silence on a port other than 68 cannot be observed and is marked NotObservable. Silence on
  // port 68 is only inferred to mean no server.
  if (servers.empty() && outcome->listen_port != kDHCPClientPort) {
    // Servers answer to port 68; from any other port silence proves nothing.
    r.Status = model::status::kWarn;
    r.Certainty = model::certainty::kNotObservable;
    r.Limitations = fmt::format(
        "DHCP servers send their OFFER to UDP port 68. The probe could not listen there ({}), "
        "so it listened on port {}, where most servers' answers never arrive. Run the scan with "
        "the right to bind port 68 (administrator/root, or CAP_NET_BIND_SERVICE on Linux) for "
        "an active answer.",
        outcome->port68_error, outcome->listen_port);
    r.Summary =
        "DHCP DISCOVER sent but answers to port 68 could not be observed — check passive result "
        "for DHCP server info";
  } else if (servers.empty()) {
    r.Status = model::status::kWarn;
    r.Certainty = model::certainty::kInferred;
    r.Remediation =
        "Verify the scanner is on the correct VLAN and that a DHCP server is reachable via "
        "broadcast. BV phones need DHCP on voice VLAN 41.";
    r.Summary =
        "DHCP DISCOVER sent but no OFFER received — DHCP may be broken, filtered, or on a "
        "different VLAN";
  } else if (servers.size() == 1) {
    // Exactly one answering server passes. The case of two or more falls to the rogue branch
    // below.
    r.Status = model::status::kPass;
    r.Summary = fmt::format("DHCP DISCOVER: 1 server responded ({}) — no rogue DHCP detected",
                            servers.front());
  } else {
    r.Status = model::status::kFail;
    r.Remediation =
        "Enable DHCP snooping on managed switches to block rogue DHCP OFFER packets. Identify "
        "the rogue server(s) and remove or isolate them. A rogue DHCP server can direct phones "
        "to the wrong gateway, preventing SIP registration and call setup.";
    r.FollowUp =
        "Use the topology map to cross-reference rogue DHCP server IPs with discovered devices "
        "and locate the offending hardware.";
    r.Summary = fmt::format(
        "ROGUE DHCP: {} servers responded to DHCP DISCOVER: {} — phones may receive incorrect "
        "network config",
        servers.size(), fmt::join(servers, ", "));
  }
  // Issues are null only with exactly one server; every other outcome repeats the summary.
  r.Evidence["issues"] = servers.size() == 1 ? model::Value(nullptr) : model::Value(r.Summary);
  return r;
}

model::Result dhcpPassiveResult(const net::Context& ctx) {
  // The leases are read inside the lambda, so the reading time is included in the timing.
  return timed([&] { return judgeDHCPLeases(readDHCPLeases(ctx)); });
}

model::Result dhcpActiveResult(const net::Context& ctx, net::Clock::duration collect,
                               uint16_t client_port) {
  return timed([&] { return judgeDHCPDiscover(sendDHCPDiscover(ctx, collect, client_port)); });
}

std::vector<model::Result> DHCPProbe::Run(const net::Context& ctx, const model::Args&) const {
  // The active half uses the default three-second collect time and first tries to listen on port
  // 68.
  return {dhcpPassiveResult(ctx), dhcpActiveResult(ctx)};
}

}  // namespace corvane::checks
