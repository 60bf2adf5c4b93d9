/*
 * Runs the STUN NAT probe: two Binding requests, to the endpoints named cloudflare and google in
 * the service settings, produce one graded result. querySTUNPair sends both requests from one
 * bound UDP socket and matches answers by transaction ID. If that socket cannot be bound, it falls
 * back to querySTUNSeparate, which calls querySTUN once per endpoint. buildSTUNResult finds the
 * two answers by name, records their addresses or errors as evidence, compares their external
 * ports to confirm symmetric NAT, and picks status, summary and remediation in a fixed order of
 * checks. Each network wait is bounded by deadlineFor.
 */
#include "checks/stun_probe.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <map>

#include "checks/nat_type.h"
#include "model/enums.h"
#include "model/provider.h"
#include "model/time.h"
#include "net/address.h"
#include "net/bounded_tasks.h"
#include "net/resolver.h"
#include "net/udp.h"

namespace corvane::checks {
namespace {

// Large enough for any Binding response a server sends to a request without attributes.
constexpr size_t kReceiveBuffer = 512;

// One shared template, built on first use. Each result starts as a copy of it and then fills in
// timing, evidence and status.
const model::Result& stunBase() {
  static const model::Result base{
      .CheckID = std::string(STUNProbe::kID),
      .CheckName = std::string(STUNProbe::kName),
      .Severity = model::severity::kHigh,
      .Certainty = model::certainty::kVerified,
      .Mode = model::mode::kStandard,
      .Tags = {"stun", "nat", "rtp", "udp"},
  };
  return base;
}

// Returns the earlier of now + timeout and the context's own deadline. For example, a 3 s timeout
// under a context ending in 1 s gives 1 s.
net::Clock::time_point deadlineFor(const net::Context& ctx, net::Clock::duration timeout) {
  net::Clock::time_point deadline = net::Clock::now() + timeout;
  if (auto d = ctx.Deadline(); d && *d < deadline) deadline = *d;
  return deadline;
}

// "ip:port" of the first IPv4 address of `addr`'s host.
Expected<std::string> resolveUDP4(const net::Context& ctx, const std::string& addr) {
  auto hp = net::SplitHostPort(addr);
  if (!hp) return Wrap(fmt::format("resolve {}", addr), hp.error());
  auto ips = net::LookupHost(ctx, hp->host);
  if (!ips) return Wrap(fmt::format("resolve {}", addr), ips.error());
  // Takes the first address without a colon, which skips IPv6 results; a host with only IPv6
  // addresses fails.
  for (const std::string& ip : *ips) {
    if (ip.find(':') == std::string::npos) return net::JoinHostPort(ip, hp->port);
  }
  return Fail("resolve {}: no IPv4 address", addr);
}

Error noResponse(const stunEndpoint& ep) {
  return Error{fmt::format("no response from {}", ep.addr)};
}

}  // namespace

std::vector<model::Result> STUNProbe::BaseResults() const { return {stunBase()}; }

// buildSTUNResult looks the answers up by these names, so renaming one drops its evidence and
// changes the grading.
std::vector<stunEndpoint> stunEndpoints(const model::Args& args) {
  return {{"cloudflare", args.Services.STUNGeneral}, {"google", args.Services.STUNRTPRange}};
}

std::vector<stunQueryResult> querySTUNPair(const net::Context& ctx,
                                           const std::vector<stunEndpoint>& endpoints,
                                           net::Clock::duration timeout) {
  const net::Clock::time_point deadline = deadlineFor(ctx, timeout);
  // One socket for both requests, so both answers report the mapping of the same local port, which
  // the port comparison in buildSTUNResult relies on.
  auto socket = net::UdpSocket::Bind("0.0.0.0:0");
  if (!socket) return querySTUNSeparate(ctx, endpoints, timeout);
  socket->SetDeadline(deadline);
  // Resolution, sends and receives all share this one deadline, so the whole exchange ends by it.
  const net::Context bounded = ctx.WithDeadline(deadline);

  std::vector<stunQueryResult> results;
  std::map<STUNTransactionID, size_t> pending;  // transaction ID -> endpoint index
  for (size_t i = 0; i < endpoints.size(); ++i) {
    // The slot is pushed before resolving, so results[i] always matches endpoints[i], even for
    // endpoints that are skipped.
    results.push_back({.ep = endpoints[i]});
    auto remote = resolveUDP4(bounded, endpoints[i].addr);
    if (!remote) continue;
    const STUNTransactionID id = newSTUNTransactionID();
    (void)socket->SendTo(bounded, buildSTUNBindingRequest(id), *remote);
    pending[id] = i;
  }

  // Only requests that went out can be answered: waiting for an endpoint whose name did not
  // resolve would only run the clock down.
  std::vector<bool> answered(endpoints.size(), false);
  size_t taken = 0;
  std::array<char, kReceiveBuffer> buffer;
  std::string from;
  while (taken < pending.size()) {
    // Once the deadline passes this returns an error, which ends the loop with whatever answers
    // have already arrived.
    auto n = socket->ReceiveFrom(bounded, buffer, from);
    if (!n) break;
    const std::string_view datagram(buffer.data(), *n);
    // A shorter datagram cannot hold the full header with its transaction ID.
    if (datagram.size() < 20) continue;
    auto it = pending.find(stunTransactionIDOf(datagram));
    // Unknown IDs and repeat answers are dropped, so a stray or duplicate datagram cannot fill or
    // overwrite a slot.
    if (it == pending.end() || answered[it->second]) continue;
    answered[it->second] = true;
    ++taken;
    auto mapped = parseSTUNMappedAddress(datagram);
    if (mapped) {
      results[it->second].mapped = *mapped;
    } else {
      results[it->second].err = mapped.error();
    }
  }
  for (size_t i = 0; i < results.size(); ++i) {
    // Every unanswered endpoint gets "no response from <addr>". That includes one whose name did
    // not resolve, since it sent nothing.
    if (!answered[i]) results[i].err = noResponse(endpoints[i]);
  }
  return results;
}

std::vector<stunQueryResult> querySTUNSeparate(const net::Context& ctx,
                                               const std::vector<stunEndpoint>& endpoints,
                                               net::Clock::duration timeout) {
  std::vector<stunQueryResult> results(endpoints.size());
  // Each task writes only its own pre-sized slot, so the tasks share no mutable state. Each
  // querySTUN call measures its timeout from its own start.
  net::RunBounded(endpoints.size(), endpoints.size(), [&](size_t i) {
    stunQueryResult& slot = results[i];
    slot.ep = endpoints[i];
    auto mapped = querySTUN(ctx, endpoints[i].addr, timeout);
    if (mapped) {
      slot.mapped = *mapped;
    } else {
      slot.err = mapped.error();
    }
  });
  return results;
}

Expected<STUNMappedAddress> querySTUN(const net::Context& ctx, const std::string& addr,
                                      net::Clock::duration timeout) {
  const net::Context bounded = ctx.WithDeadline(deadlineFor(ctx, timeout));
  auto remote = resolveUDP4(bounded, addr);
  if (!remote) return std::unexpected(remote.error());
  auto socket = net::UdpSocket::Connect(bounded, *remote);
  if (!socket) return Wrap(fmt::format("dial {}", addr), socket.error());
  socket->SetDeadline(bounded.Deadline());
  if (auto sent = socket->Send(bounded, buildSTUNBindingRequest(newSTUNTransactionID())); !sent) {
    return Wrap(fmt::format("send to {}", addr), sent.error());
  }
  std::array<char, kReceiveBuffer> buffer;
  auto n = socket->Receive(bounded, buffer);
  if (!n) return Wrap(fmt::format("recv from {}", addr), n.error());
  return parseSTUNMappedAddress(std::string_view(buffer.data(), *n));
}

model::Result buildSTUNResult(const std::vector<stunQueryResult>& results,
                              const std::optional<Expected<std::vector<std::string>>>& local_ips) {
  model::Result r = stunBase();
  r.StartedAt = model::Now();
  // The first result with each name is used; any later ones are ignored.
  const stunQueryResult* cf = nullptr;
  const stunQueryResult* g = nullptr;
  for (const stunQueryResult& q : results) {
    if (q.ep.name == "cloudflare" && !cf) cf = &q;
    if (q.ep.name == "google" && !g) g = &q;
  }
  // An endpoint counts as working only with no error and a mapped address. Ports of failed
  // endpoints read as 0 and are never compared.
  const bool cf_ok = cf && !cf->err && cf->mapped;
  const bool g_ok = g && !g->err && g->mapped;
  const int64_t cf_port = cf_ok ? cf->mapped->port : 0;
  const int64_t g_port = g_ok ? g->mapped->port : 0;

  // Records the external IP and port of a working endpoint, or else its error text; a missing
  // endpoint records nothing.
  auto record = [&r](const stunQueryResult* q, bool ok, const std::string& name) {
    if (ok) {
      r.Evidence[name + "_external_ip"] = q->mapped->IPText();
      r.Evidence[name + "_external_port"] = static_cast<int64_t>(q->mapped->port);
    } else if (q && q->err) {
      r.Evidence[name + "_error"] = q->err->message;
    }
  };
  record(cf, cf_ok, "cloudflare");
  record(g, g_ok, "google");
  r.Evidence["rtp_range_udp_open"] = g_ok;
  // Blocked means the general endpoint answered while the RTP-range one did not.
  r.Evidence["rtp_range_blocked"] = cf_ok && !g_ok;

  std::string external_ip;
  // The cloudflare address is preferred, and the google one is used when only it answered.
  if (cf_ok) {
    external_ip = cf->mapped->IPText();
  } else if (g_ok) {
    external_ip = g->mapped->IPText();
  }
  std::string nat_type = "unknown";
  if (!external_ip.empty()) {
    r.Evidence["external_ip"] = external_ip;
    // Local addresses are passed only when the caller supplies them; Run supplies none.
    nat_type = local_ips ? detectNATType(external_ip, "", *local_ips).type
                         : detectNATType(external_ip, "").type;
  }
  // For example, ports 40001 and 40002 confirm symmetric NAT and grade as a warning. Equal ports
  // record symmetric_nat_confirmed as false.
  const bool symmetric = cf_ok && g_ok && cf_port != g_port;
  if (cf_ok && g_ok) r.Evidence["symmetric_nat_confirmed"] = symmetric;
  if (symmetric) {
    r.Evidence["nat_risk"] = fmt::format(
        "SYMMETRIC NAT confirmed: external UDP port {} (Cloudflare:3478) vs {} (Google:19302). "
        "Different external port per destination = symmetric NAT. Starbridge TCP 2160 is "
        "required for BV audio.",
        cf_port, g_port);
    nat_type = "symmetric_nat";
  }
  r.Evidence["nat_type"] = nat_type;
  // The symmetric branch has already replaced nat_type, so this text can only appear when the
  // ports were not found to differ.
  if (nat_type == "double_nat") {
    r.Evidence["nat_risk"] =
        "DOUBLE NAT: STUN-reported external IP is private/RFC1918 — RTP cannot return through "
        "two NAT layers. Put ISP modem in bridge mode.";
  }

  r.CompletedAt = model::Now();
  r.DurationMS = model::MillisecondsBetween(r.StartedAt, r.CompletedAt);
  // Grading runs in this order: both down, only google down, symmetric, double NAT, otherwise
  // pass. When only google answers, the result falls through to the later checks.
  if (!cf_ok && !g_ok) {
    r.Status = model::status::kFail;
    r.Summary =
        "STUN failed on both Cloudflare:3478 and Google:19302 — outbound UDP is completely "
        "blocked";
    r.Remediation =
        "All outbound UDP is blocked. Open outbound UDP on the firewall. RTP media ports "
        "10000-65000 must be open for BV phone calls to have audio.";
  } else if (cf_ok && !g_ok) {
    r.Status = model::status::kFail;
    r.Summary =
        "RTP-range UDP BLOCKED: Cloudflare:3478 reachable but Google:19302 (in RTP 10000-65000 "
        "range) is blocked — BV phone media will fail";
    r.Remediation =
        "Open outbound UDP ports 10000-65000 on the firewall and ISP modem. Port 3478 (general "
        "UDP) works but the RTP media range is specifically blocked. BV phones will have no "
        "audio until this is fixed.";
  } else if (symmetric) {
    r.Status = model::status::kWarn;
    r.Summary = fmt::format(
        "Symmetric NAT confirmed: ext port {} (Cloudflare:3478) vs {} (Google:19302) — "
        "Starbridge TCP 2160 required",
        cf_port, g_port);
    r.Remediation = fmt::format(
        "Symmetric NAT: the NAT assigns a different external port per destination. Direct RTP "
        "will not work. Verify Starbridge TCP 2160 reaches all cproxy IPs in {}.",
        model::kProviderBlock);
  } else if (nat_type == "double_nat") {
    r.Status = model::status::kFail;
    r.Summary = fmt::format(
        "Double NAT confirmed by STUN: external IP ({}) is private — RTP cannot return through "
        "two NAT layers",
        external_ip);
    r.Remediation =
        "Put the ISP modem in bridge/passthrough mode so only the customer router NATs. "
        "Starbridge TCP 2160 is the fallback until double NAT is resolved.";
  } else {
    r.Status = model::status::kPass;
    // With only google answering and no NAT type found, this reads "UDP open, ext IP: <ip>,
    // RTP-range port 19302 open (ext port <port>)".
    std::vector<std::string> parts = {"UDP open"};
    if (nat_type != "unknown") parts.push_back("NAT: " + nat_type);
    if (!external_ip.empty()) parts.push_back("ext IP: " + external_ip);
    if (g_ok) parts.push_back(fmt::format("RTP-range port 19302 open (ext port {})", g_port));
    r.Summary = fmt::format("{}", fmt::join(parts, ", "));
  }
  return r;
}

std::vector<model::Result> STUNProbe::Run(const net::Context& ctx, const model::Args& args) const {
  // Relies on the default timeout of querySTUNPair and the default local addresses of
  // buildSTUNResult, since neither is passed here.
  return {buildSTUNResult(querySTUNPair(ctx, stunEndpoints(args)))};
}

}  // namespace corvane::checks
