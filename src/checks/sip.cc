/*
 * Runs the SIP OPTIONS probe for each SIP target, once over a TCP connection and once over a UDP
 * socket, and turns each exchange into a result. Both paths copy a static base result, stamp
 * target and severity, send an OPTIONS whose Via carries the socket's own local address, and
 * compare that host with the answer's Via host. finish must run before grading, because the pass
 * summaries quote DurationMS. Failures before an answer return early with their own status and
 * evidence.
 */
#include "checks/sip.h"

#include <fmt/format.h>

#include <array>
#include <string>

#include "checks/sip_message.h"
#include "checks/tcp.h"
#include "model/enums.h"
#include "model/provider.h"
#include "net/address.h"
#include "net/resolver.h"
#include "net/tcp.h"
#include "net/udp.h"

namespace corvane::checks {
namespace {

// Built once on first use and copied into every TCP result, so changes made to a result, such as
// appended tags, never reach the base.
const model::Result& sipTCPBase() {
  static const model::Result base{
      .CheckID = std::string(SIPOptions::kID),
      .CheckName = std::string(SIPOptions::kName),
      .Certainty = model::certainty::kVerified,
      .Mode = model::mode::kStandard,
      .Verification = model::verification::kLocal,
      .Tags = {"sip", "tcp"},
  };
  return base;
}

// Shares the TCP CheckID, so both results belong to one check; only the name suffix and the
// sip_alg tag differ.
const model::Result& sipUDPBase() {
  static const model::Result base{
      .CheckID = std::string(SIPOptions::kID),
      .CheckName = std::string(SIPOptions::kName) + " (UDP)",
      .Certainty = model::certainty::kVerified,
      .Mode = model::mode::kStandard,
      .Verification = model::verification::kLocal,
      .Tags = {"sip", "udp", "sip_alg"},
  };
  return base;
}

// Attached only when the TCP Via host differs, together with certainty lowered to inferred.
constexpr char kTCPALGLimitations[] =
    "Via host mismatch suggests SIP ALG but does not conclusively confirm it. Verify by "
    "disabling SIP ALG and re-testing.";
// Explains a UDP timeout, which grades warn rather than fail because silence has several possible
// causes.
constexpr char kUDPSilenceLimitations[] =
    "UDP SIP non-response could mean firewall blocks UDP 5060, SBC policy only accepts "
    "authenticated clients, or SBC is TCP-only for OPTIONS. Compare TCP SIP result.";
constexpr char kUDPALGRemediation[] =
    "SIP ALG is confirmed active on UDP SIP traffic. Disable SIP ALG, SIP helpers, and SIP-aware "
    "NAT on the firewall/router. For BV/Reridev phones, also disable nf_conntrack_sip / "
    "nf_nat_sip if on Linux-based router. Re-run Corvane after disabling.";

// Formats model::kProviderBlock into the follow-up text given with a confirmed UDP ALG.
std::string udpALGFollowUp() {
  return fmt::format(
      "After disabling SIP ALG, check that TCP SIP also shows no Via mismatch. If one-way audio "
      "persists, check double NAT and RTP port range (UDP 10000-65000 to {}).",
      model::kProviderBlock);
}

// Copies the base, so each result starts with its own fields and tags. A target marked Required
// raises severity from high to critical, and StartedAt is stamped before any network work.
model::Result startResult(const model::Result& base, const model::Target& target,
                          std::string label) {
  model::Result r = base;
  r.Target = hostPort(target);
  r.TargetLabel = std::move(label);
  r.Severity = target.Required ? model::severity::kCritical : model::severity::kHigh;
  r.StartedAt = model::Now();
  return r;
}

// Must run before gradeTCP or gradeUDP, whose pass summaries read DurationMS.
void finish(model::Result& r, net::Clock::time_point start) {
  r.CompletedAt = model::Now();
  r.DurationMS =
      std::chrono::duration_cast<std::chrono::milliseconds>(net::Clock::now() - start).count();
}

// Host and port text of a socket's "ip:port"; the port is "0" when the text has none.
std::pair<std::string, std::string> splitLocal(const std::string& local) {
  // A text SplitHostPort rejects is used whole as the host, with port "0".
  auto hp = net::SplitHostPort(local);
  if (!hp) return {local, "0"};
  return {hp->host, std::to_string(hp->port)};
}

bool algSuspected(const SIPResponse& resp, const std::string& sent_host) {
  return !resp.via_host.empty() && resp.via_host != sent_host;
}

// Shared by both graders, so TCP and UDP results carry the same keys; user_agent appears only when
// the server sent one.
model::Evidence parsedEvidence(std::string_view protocol, const SIPResponse& resp,
                               const std::string& sent_host) {
  model::Evidence e{
      {"protocol", protocol},
      {"connected", true},
      {"sip_status_code", resp.status_code},
      {"sent_via_host", sent_host},
      {"received_via_host", resp.via_host},
      {"alg_suspected", algSuspected(resp, sent_host)},
  };
  if (!resp.user_agent.empty()) e["user_agent"] = resp.user_agent;
  return e;
}

std::string agentSuffix(const SIPResponse& resp) {
  return resp.user_agent.empty() ? "" : fmt::format(" [{}]", resp.user_agent);
}

// The Via check comes first, so a rewritten Via yields warn even with a 200 answer. Otherwise 2xx
// passes with the time taken, 400 to 599 also passes because the server answered (403 reads as a
// secured SBC), and any other code, such as 1xx or 3xx, warns.
void gradeTCP(model::Result& r, const std::string& label, const SIPResponse& resp,
              const std::string& sent_host) {
  const int64_t code = resp.status_code;
  r.Evidence = parsedEvidence("tcp", resp, sent_host);
  if (algSuspected(resp, sent_host)) {
    r.Status = model::status::kWarn;
    r.Certainty = model::certainty::kInferred;
    r.Limitations = kTCPALGLimitations;
    r.Summary =
        fmt::format("{} responded SIP {} but Via host changed ({} → {}): possible SIP ALG on TCP",
                    label, code, sent_host, resp.via_host);
  } else if (code >= 200 && code <= 299) {
    r.Status = model::status::kPass;
    r.Summary =
        fmt::format("{} responded SIP {} in {}ms{}", label, code, r.DurationMS, agentSuffix(resp));
  } else if (code >= 400 && code <= 599) {
    r.Status = model::status::kPass;
    r.Summary = fmt::format("{} SIP reachable, responded {} (secured SBC)", label, code);
  } else {
    r.Status = model::status::kWarn;
    r.Summary = fmt::format("{} unexpected SIP status {}", label, code);
  }
}

// A rewritten Via is a fail with verified certainty, remediation, follow-up and two extra tags,
// checked before the code. Any code from 200 to 599 passes, and other codes warn.
void gradeUDP(model::Result& r, const std::string& label, const SIPResponse& resp,
              const std::string& sent_host) {
  const int64_t code = resp.status_code;
  r.Evidence = parsedEvidence("udp", resp, sent_host);
  if (algSuspected(resp, sent_host)) {
    r.Status = model::status::kFail;
    r.Certainty = model::certainty::kVerified;
    r.Remediation = kUDPALGRemediation;
    r.FollowUp = udpALGFollowUp();
    r.Tags.push_back("one_way_audio");
    r.Tags.push_back("sip_alg_confirmed");
    r.Summary = fmt::format(
        "{} UDP SIP Via host changed ({} → {}): SIP ALG CONFIRMED on UDP path — this will cause "
        "one-way audio and failed registrations",
        label, sent_host, resp.via_host);
  } else if (code >= 200 && code <= 599) {
    r.Status = model::status::kPass;
    r.Summary = fmt::format("{} UDP SIP responded {} in {}ms{} — no Via rewrite detected", label,
                            code, r.DurationMS, agentSuffix(resp));
  } else {
    r.Status = model::status::kWarn;
    r.Summary = fmt::format("{} unexpected UDP SIP status {}", label, code);
  }
}

}  // namespace

std::vector<model::Result> SIPOptions::BaseResults() const { return {sipTCPBase(), sipUDPBase()}; }

model::Result sipOptionsResult(const net::Context& ctx, const model::Target& target,
                               const SIPTimeouts& timeouts) {
  model::Result r = startResult(sipTCPBase(), target, target.Label);
  const auto start = net::Clock::now();
  // A reference into r, which stays valid because r.Target is not reassigned below.
  const std::string& address = r.Target;

  auto conn = net::ConnectTCP(ctx, address, timeouts.connect);
  if (!conn) {
    finish(r, start);
    r.Status = model::status::kFail;
    r.Summary = fmt::format("SIP TCP connection to {} failed: {}", address, conn.error());
    r.Evidence = {{"protocol", "tcp"}, {"connected", false}, {"error", conn.error().message}};
    return r;
  }
  // The connection's local end is what the request's Via claims and what the answer's Via host is
  // compared against.
  const auto [local_host, local_port] = splitLocal(conn->LocalAddress());
  // One deadline covers the write and the read together, so both take at most timeouts.exchange
  // after the connect.
  conn->SetDeadline(net::Clock::now() + timeouts.exchange);
  const std::string request =
      buildSIPOptions("TCP", local_host, local_port, target.Host, target.Port);
  if (auto sent = conn->Write(ctx, request); !sent) {
    finish(r, start);
    r.Status = model::status::kError;
    r.Summary = fmt::format("send SIP OPTIONS to {}: {}", address, sent.error());
    return r;
  }
  auto resp = readSIPResponse(ctx, *conn);
  // Finished after the read, so DurationMS spans connect, send and answer, and before grading,
  // which quotes it.
  finish(r, start);
  if (!resp) {
    r.Status = model::status::kError;
    r.Summary = fmt::format("read SIP response from {}: {}", address, resp.error());
    r.Evidence = {{"protocol", "tcp"}, {"connected", true}, {"error", resp.error().message}};
    return r;
  }
  gradeTCP(r, target.Label, *resp, local_host);
  return r;
}

model::Result udpSIPOptionsResult(const net::Context& ctx, const model::Target& target,
                                  const SIPTimeouts& timeouts) {
  // TargetLabel gains " (UDP)", but the summaries use target.Label and add their own UDP wording.
  model::Result r = startResult(sipUDPBase(), target, target.Label + " (UDP)");
  const auto start = net::Clock::now();
  const std::string& address = r.Target;

  auto endpoint = net::ResolveUDPAddr(ctx, address);
  if (!endpoint) {
    finish(r, start);
    r.Status = model::status::kError;
    r.Summary = fmt::format("resolve UDP addr {}: {}", address, endpoint.error());
    r.Evidence = {{"protocol", "udp"}, {"error", endpoint.error().message}};
    return r;
  }
  auto sock = net::UdpSocket::Connect(ctx, *endpoint);
  if (!sock) {
    finish(r, start);
    r.Status = model::status::kError;
    r.Summary = fmt::format("open UDP socket for {}: {}", address, sock.error());
    r.Evidence = {{"protocol", "udp"}, {"error", sock.error().message}};
    return r;
  }
  auto [local_host, local_port] = splitLocal(sock->LocalAddress());
  // Replaced before the request is built, so the Via sent and the host gradeUDP compares are the
  // same text.
  if (local_host.empty() || local_host == "<nil>") local_host = "0.0.0.0";

  sock->SetDeadline(net::Clock::now() + timeouts.udp);
  const std::string request =
      buildSIPOptions("UDP", local_host, local_port, target.Host, target.Port);
  if (auto sent = sock->Send(ctx, request); !sent) {
    finish(r, start);
    r.Status = model::status::kError;
    r.Summary = fmt::format("send UDP SIP OPTIONS to {}: {}", address, sent.error());
    return r;
  }
  std::array<char, kSIPReadBuffer> buf;
  auto n = sock->Receive(ctx, buf);
  finish(r, start);
  // Any receive failure, the deadline included, is graded as silence. waited_ms is the configured
  // wait, 5000 with the default timeouts, even when the context ended it sooner.
  if (!n) {
    const int64_t waited_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(timeouts.udp).count();
    r.Status = model::status::kWarn;
    r.Certainty = model::certainty::kInferred;
    r.Limitations = kUDPSilenceLimitations;
    r.Summary = fmt::format(
        "{} no response to UDP SIP OPTIONS in {}ms — UDP 5060 may be blocked or SBC rejects "
        "unauthenticated UDP",
        target.Label, waited_ms);
    r.Evidence = {{"protocol", "udp"},
                  {"no_response", true},
                  {"timeout_ms", waited_ms},
                  {"alg_suspected", false}};
    return r;
  }
  // Only the n bytes received are parsed; the result is already finished, so a parse error returns
  // without touching the timing.
  auto resp = parseSIPResponseBytes(std::string_view(buf.data(), *n));
  if (!resp) {
    r.Status = model::status::kError;
    r.Summary = fmt::format("parse UDP SIP response from {}: {}", address, resp.error());
    r.Evidence = {{"protocol", "udp"}, {"error", resp.error().message}};
    return r;
  }
  gradeUDP(r, target.Label, *resp, local_host);
  return r;
}

// Targets run one after another, so with default timeouts a silent target can take about 20 s over
// TCP plus 5 s over UDP before the next begins.
std::vector<model::Result> sipOptionsResults(const net::Context& ctx, const model::Args& args,
                                             const SIPTimeouts& timeouts) {
  std::vector<model::Result> out;
  for (const model::Target& target : args.Targets) {
    if (target.Protocol != "sip") continue;
    out.push_back(sipOptionsResult(ctx, target, timeouts));
    out.push_back(udpSIPOptionsResult(ctx, target, timeouts));
  }
  return out;
}

// Uses the default timeouts of SIPTimeouts.
std::vector<model::Result> SIPOptions::Run(const net::Context& ctx, const model::Args& args) const {
  return sipOptionsResults(ctx, args, SIPTimeouts{});
}

}  // namespace corvane::checks
