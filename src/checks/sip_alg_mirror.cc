/*
 * Runs a SIP OPTIONS exchange with the SIP mirror of each configured probe server, first over TCP
 * and then over UDP, and grades the Via, Contact and From hosts the mirror echoes back against the
 * local address the request was written with. Run spreads sipALGMirrorResults over the probes with
 * RunBounded, and each task fills only its own slot. tcpResult and udpResult each start from
 * startResult, end with one of errorResult, noAnswer or grade, and stamp timing with finish.
 * readAnswer ties an answer to its request through the Call-ID prefix. Every result is a copy of
 * the static mirrorBase, which BaseResults also returns.
 */
#include "checks/sip_alg_mirror.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <optional>
#include <utility>

#include "checks/sip_message.h"
#include "model/enums.h"
#include "model/time.h"
#include "net/address.h"
#include "net/bounded_tasks.h"
#include "net/resolver.h"
#include "net/tcp.h"
#include "net/udp.h"
#include "probeproto/sip_mirror.h"

namespace corvane::checks {
namespace {

using namespace std::chrono_literals;

// Built once, on the first call, as a function-local static. Every result of this check begins as
// a copy of it, so these fields are the defaults that each path then overrides.
const model::Result& mirrorBase() {
  static const model::Result base{
      .CheckID = std::string(SIPALGMirror::kID),
      .CheckName = std::string(SIPALGMirror::kName),
      .Severity = model::severity::kHigh,
      .Certainty = model::certainty::kVerified,
      .Mode = model::mode::kAdvanced,
      .Verification = model::verification::kVPS,
      .Tags = {"sip", "sip_alg"},
  };
  return base;
}

// Attached only by grade, and only to fail results.
constexpr char kALGRemediation[] =
    "A router or firewall between this network and the internet rewrites SIP headers (a SIP "
    "ALG). Turn it off in the router and firewall settings, usually named \"SIP ALG\", \"SIP "
    "helper\", \"SIP transformations\", \"SIP inspection\" or \"SIP fixup\"; on a Linux-based "
    "router, remove the SIP conntrack helper (nf_conntrack_sip and nf_nat_sip, or the ct "
    "helper rule for port 5060). Then re-run Corvane: this test passes when the probe receives "
    "the headers unchanged.";
// Set by noAnswer on every warn result.
constexpr char kNoAnswerLimitations[] =
    "The probe's SIP mirror did not answer: SIP on port 5060 may be blocked on the path, or the "
    "probe host runs without the mirror. Without an answer, rewriting of SIP headers on this "
    "transport could not be observed.";
// Summary of the single skip result returned when no probe is configured; the test compares it
// word for word.
constexpr char kSkipSummary[] =
    "skipped: add probe_url or probes list to config.yaml to enable the SIP ALG mirror test";

// SIP resends a UDP request after T1 (500 ms), doubling the wait each time.
constexpr std::array<std::chrono::milliseconds, 3> kUDPResends = {500ms, 1500ms, 3500ms};
// The mirror's answer is never larger than the request, which is well under this.
constexpr size_t kMaxAnswerBytes = probeproto::kMaxSIPMirrorRequest;

// The UDP label gets a " (UDP)" suffix and the TCP label stays the bare name, which keeps the two
// results of one probe apart. The protocol tag follows the base tags "sip" and "sip_alg". Evidence
// starts with three keys, and grade, errorResult or the callers add the rest.
model::Result startResult(const std::string& name, const std::string& mirror,
                          std::string_view protocol) {
  model::Result r = mirrorBase();
  r.Target = mirror;
  r.TargetLabel = protocol == "udp" ? name + " (UDP)" : name;
  r.Tags.emplace_back(protocol);
  r.StartedAt = model::Now();
  r.Evidence = {{"probe", name}, {"mirror", mirror}, {"protocol", protocol}};
  return r;
}

// CompletedAt is wall-clock time, while DurationMS is measured on net::Clock from the caller's
// start. Every exit path calls this before it sets the outcome.
void finish(model::Result& r, net::Clock::time_point start) {
  r.CompletedAt = model::Now();
  r.DurationMS =
      std::chrono::duration_cast<std::chrono::milliseconds>(net::Clock::now() - start).count();
}

// Casting to unsigned char before toupper keeps bytes above 127 defined; "udp" gives "UDP" for
// summaries.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Leaves Certainty at the base's VERIFIED and copies only the error's message into evidence.
void errorResult(model::Result& r, std::string summary, const Error& error) {
  r.Status = model::status::kError;
  r.Summary = std::move(summary);
  r.Evidence["error"] = error.message;
}

// Silence shows nothing about rewriting, so the result drops to warn with INFERRED certainty.
void noAnswer(model::Result& r, const std::string& name, std::string_view protocol,
              std::string detail) {
  r.Status = model::status::kWarn;
  r.Certainty = model::certainty::kInferred;
  r.Limitations = kNoAnswerLimitations;
  r.Summary =
      fmt::format("[{}] no answer from the SIP mirror over {}: {}", name, upper(protocol), detail);
}

// The host of the SIP URI in a Contact or From value ("\"Corvane\" <sip:corvane@10.0.0.2>;
// tag=..." gives "10.0.0.2"): after "sip:" (or "sips:") and any user part, up to the port,
// parameters or the closing ">". Empty when the value holds no SIP URI.
std::string sipURIHost(std::string_view value) {
  // The lowercased copy is used only to locate the scheme. tolower keeps the length, so positions
  // carry over to value and the returned host keeps its original case.
  std::string lower(value);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t at = lower.find("sip:");
  size_t skip = 4;
  // When both schemes appear, the earlier one wins. "sips:" never matches "sip:", so a lone
  // "sips:" URI is found only here.
  if (const size_t sips = lower.find("sips:"); sips != std::string::npos && sips < at) {
    at = sips;
    skip = 5;
  }
  // An empty result makes grade's compare ignore this header.
  if (at == std::string::npos) return "";
  std::string_view uri = value.substr(at + skip);
  uri = uri.substr(0, uri.find_first_of(">;? \t"));
  if (const size_t user = uri.rfind('@'); user != std::string_view::npos) {
    uri.remove_prefix(user + 1);
  }
  // "[2001:db8::1]:5060" yields "2001:db8::1". Without a closing bracket, everything after '[' is
  // returned.
  if (uri.starts_with('[')) {  // an IPv6 reference
    const size_t close = uri.find(']');
    return std::string(close == std::string_view::npos ? uri.substr(1) : uri.substr(1, close - 1));
  }
  return std::string(uri.substr(0, uri.find(':')));
}

// Falls back to the whole text when it cannot be split into host and port.
std::string hostOf(const std::string& address) {
  auto hp = net::SplitHostPort(address);
  return hp ? hp->host : address;
}

// Grades what the mirror saw against what the request carried.
void grade(model::Result& r, const std::string& name, std::string_view protocol,
           const std::string& sent_host, const probeproto::SIPMirrorObservation& seen) {
  // seen.via holds only the header value, so the header name is put back before extractSIPViaHost
  // reads it.
  const std::string via_host = extractSIPViaHost("Via: " + seen.via);
  const std::string contact_host = sipURIHost(seen.contact);
  const std::string from_host = sipURIHost(seen.from);
  const std::string source_host = hostOf(seen.source);

  std::vector<std::string> rewritten;
  std::string after;  // the first rewritten host, for the summary
  // An empty host, meaning no header or no URI, never counts as rewritten. Calls run in the order
  // Via, Contact, From, which sets the order of rewritten_headers and makes the first differing
  // host the one named in the summary.
  auto compare = [&](const char* header, const std::string& host) {
    if (host.empty() || host == sent_host) return;
    rewritten.emplace_back(header);
    if (after.empty()) after = host;
  };
  compare("Via", via_host);
  compare("Contact", contact_host);
  compare("From", from_host);
  // NAT is judged only by comparing the source host with sent_host. It never changes pass or fail;
  // it affects only the pass summary, the "nat" tag and the evidence.
  const bool nat = !source_host.empty() && source_host != sent_host;

  r.Evidence["sent_host"] = sent_host;
  r.Evidence["received_via"] = seen.via;
  r.Evidence["received_contact"] = seen.contact;
  r.Evidence["received_from"] = seen.from;
  r.Evidence["received_via_host"] = via_host;
  r.Evidence["received_contact_host"] = contact_host;
  r.Evidence["received_from_host"] = from_host;
  r.Evidence["source_address"] = seen.source;
  r.Evidence["alg_detected"] = !rewritten.empty();
  r.Evidence["rewritten_headers"] = rewritten;
  r.Evidence["nat_detected"] = nat;

  const std::string proto = upper(protocol);
  // Any rewritten header fails the result, whether or not NAT was seen, and certainty is set back
  // to VERIFIED explicitly.
  if (!rewritten.empty()) {
    std::string headers;
    // Joins the names with ", ", for example "Via, Contact".
    for (const std::string& h : rewritten) headers += (headers.empty() ? "" : ", ") + h;
    r.Status = model::status::kFail;
    r.Certainty = model::certainty::kVerified;
    r.Remediation = kALGRemediation;
    r.Tags.emplace_back("sip_alg_confirmed");
    r.Tags.emplace_back("one_way_audio");
    r.Summary = fmt::format(
        "[{}] SIP ALG CONFIRMED on {}: the request left with host {} and reached the probe "
        "rewritten to {} ({})",
        name, proto, sent_host, after, headers);
    return;
  }
  r.Status = model::status::kPass;
  if (nat) {
    r.Tags.emplace_back("nat");
    r.Summary = fmt::format(
        "[{}] no SIP ALG on {}: the request reached the probe unchanged, through NAT from {} "
        "(plain NAT without SIP rewriting)",
        name, proto, source_host);
  } else {
    r.Summary = fmt::format(
        "[{}] no SIP ALG on {}: the request reached the probe unchanged, from its own address {}",
        name, proto, sent_host);
  }
}

// Host and port text of a socket's "ip:port"; the port is "0" when the text has none.
std::pair<std::string, std::string> splitLocal(const std::string& local) {
  // When the text cannot be split, the whole text becomes the host and the port is "0".
  auto hp = net::SplitHostPort(local);
  if (!hp) return {local, "0"};
  return {hp->host, std::to_string(hp->port)};
}

// The answer, checked to be a mirror's answer to this request.
Expected<probeproto::SIPMirrorObservation> readAnswer(std::string_view answer,
                                                      const SIPRequestIDs& ids) {
  // A parse failure is passed through unchanged, for example "not a mirror answer: no via".
  auto seen = probeproto::ParseSIPMirrorAnswer(answer);
  if (!seen) return seen;
  // Matching on a prefix of our Call-ID rejects answers to other requests. UDP skips such answers,
  // while TCP reports them as an error.
  if (!seen->call_id.starts_with(ids.call_id)) return Fail("answer to another request");
  return seen;
}

model::Result udpResult(const net::Context& ctx, const std::string& name, const std::string& host,
                        const SIPMirrorOptions& options) {
  // The request goes to the mirror port from options, not to any port in the configured URL.
  const std::string mirror = net::JoinHostPort(host, options.port);
  model::Result r = startResult(name, mirror, "udp");
  const auto start = net::Clock::now();
  auto endpoint = net::ResolveUDPAddr(ctx, mirror);
  if (!endpoint) {
    finish(r, start);
    errorResult(r, fmt::format("[{}] resolve UDP addr {}: {}", name, mirror, endpoint.error()),
                endpoint.error());
    return r;
  }
  auto sock = net::UdpSocket::Connect(ctx, *endpoint);
  if (!sock) {
    finish(r, start);
    errorResult(r, fmt::format("[{}] open UDP socket for {}: {}", name, mirror, sock.error()),
                sock.error());
    return r;
  }
  // The connected socket's local address is written into the headers and later used as sent_host,
  // the value every echoed host is compared with.
  auto [local_host, local_port] = splitLocal(sock->LocalAddress());
  const SIPRequestIDs ids = NewSIPRequestIDs();
  const std::string request =
      buildSIPOptions("UDP", local_host, local_port, host, options.port, ids);
  // The overall deadline is counted from start, so time spent resolving and opening the socket
  // also comes out of timeouts.udp.
  const auto give_up = start + options.timeouts.udp;
  std::array<char, kMaxAnswerBytes> buf;
  for (size_t sends = 0;; ++sends) {
    // Only a failure on the first send ends the test as an error; a failed resend just falls
    // through to waiting.
    if (auto sent = sock->Send(ctx, request); !sent && sends == 0) {
      finish(r, start);
      errorResult(r, fmt::format("[{}] send UDP SIP OPTIONS to {}: {}", name, mirror, sent.error()),
                  sent.error());
      return r;
    }
    // Resend times are offsets from start, capped at give_up. With a 5 s wait the request goes out
    // at 0, 0.5, 1.5 and 3.5 s, then waits until 5 s. With 1 s it goes out at 0 and 0.5 s, and the
    // second wait already ends at give_up.
    const auto next =
        sends < kUDPResends.size() ? std::min(start + kUDPResends[sends], give_up) : give_up;
    sock->SetDeadline(next);
    // Answers to this request until the next resend; anything else is skipped.
    for (;;) {
      auto n = sock->Receive(ctx, buf);
      if (!n) {
        // An error report (port unreachable) comes at once; wait out the interval anyway.
        if (!net::IsTimeout(n.error())) ctx.Sleep(next - net::Clock::now());
        break;
      }
      auto seen = readAnswer(std::string_view(buf.data(), *n), ids);
      // Stray or foreign datagrams are dropped, and reading continues until the same deadline.
      if (!seen) continue;
      finish(r, start);
      grade(r, name, "udp", local_host, *seen);
      return r;
    }
    // Stops once the overall deadline has passed or the context is done; otherwise the loop sends
    // again.
    if (net::Clock::now() >= give_up || ctx.Done()) break;
  }
  finish(r, start);
  // Reports the configured wait, not the time actually elapsed.
  const int64_t waited_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(options.timeouts.udp).count();
  noAnswer(r, name, "udp", fmt::format("nothing came back from {} in {}ms", mirror, waited_ms));
  r.Evidence["no_response"] = true;
  r.Evidence["timeout_ms"] = waited_ms;
  return r;
}

model::Result tcpResult(const net::Context& ctx, const std::string& name, const std::string& host,
                        const SIPMirrorOptions& options) {
  const std::string mirror = net::JoinHostPort(host, options.port);
  model::Result r = startResult(name, mirror, "tcp");
  const auto start = net::Clock::now();
  // A failed or refused connection counts as no answer (warn), not as an error, and its message is
  // still kept in evidence.
  auto conn = net::ConnectTCP(ctx, mirror, options.timeouts.connect);
  if (!conn) {
    finish(r, start);
    noAnswer(r, name, "tcp", fmt::format("connection to {} failed: {}", mirror, conn.error()));
    r.Evidence["error"] = conn.error().message;
    return r;
  }
  const auto [local_host, local_port] = splitLocal(conn->LocalAddress());
  const SIPRequestIDs ids = NewSIPRequestIDs();
  // This one deadline covers both the write and all the reads that follow.
  conn->SetDeadline(net::Clock::now() + options.timeouts.exchange);
  if (auto sent =
          conn->Write(ctx, buildSIPOptions("TCP", local_host, local_port, host, options.port, ids));
      !sent) {
    finish(r, start);
    errorResult(r, fmt::format("[{}] send SIP OPTIONS to {}: {}", name, mirror, sent.error()),
                sent.error());
    return r;
  }
  // One answer, a bounded amount: up to its announced end, the peer's close or the limit.
  std::string answer;
  std::array<char, 1024> buf;
  std::optional<Error> read_error;
  while (answer.size() < kMaxAnswerBytes) {
    // Checked before each read, so once the announced message length is in hand no further read
    // blocks until the deadline.
    if (auto length = probeproto::SIPMessageLength(answer); length && answer.size() >= *length) {
      break;
    }
    auto n = conn->Read(ctx, buf);
    if (!n) {
      read_error = n.error();
      break;
    }
    // A zero-byte read means the peer closed the connection.
    if (*n == 0) break;
    answer.append(buf.data(), *n);
  }
  finish(r, start);
  // Only a fully empty answer is a warn. Partial data is parsed even when a read failed.
  if (answer.empty()) {
    noAnswer(r, name, "tcp",
             read_error ? fmt::format("reading from {}: {}", mirror, read_error->message)
                        : fmt::format("{} closed the connection", mirror));
    if (read_error) r.Evidence["error"] = read_error->message;
    return r;
  }
  // Unlike on UDP, an answer that is not the mirror's ends the TCP result as an error.
  auto seen = readAnswer(answer, ids);
  if (!seen) {
    errorResult(r,
                fmt::format("[{}] read SIP mirror answer from {}: {}", name, mirror, seen.error()),
                seen.error());
    return r;
  }
  grade(r, name, "tcp", local_host, *seen);
  return r;
}

model::Result skipResult() {
  model::Result r = mirrorBase();
  r.Status = model::status::kSkip;
  r.Certainty = model::certainty::kNotObservable;
  r.Summary = kSkipSummary;
  r.FollowUp =
      "Deploy corvane-probe on a VPS and add its address to config.yaml to test whether a SIP "
      "ALG rewrites SIP on the way out.";
  // Started and completed at the same instant, so the duration is zero.
  r.StartedAt = model::Now();
  r.CompletedAt = r.StartedAt;
  return r;
}

}  // namespace

std::vector<model::Result> sipALGMirrorResults(const net::Context& ctx, const std::string& name,
                                               const std::string& url,
                                               const SIPMirrorOptions& options) {
  // The configured address is the control address, with or without its port.
  auto hp = net::SplitHostPort(url);
  // The URL may be "host:port" or a bare host; only the host is kept.
  const std::string host = hp ? hp->host : url;
  // TCP runs before UDP for the same probe, and results[0] is always the TCP result.
  return {tcpResult(ctx, name, host, options), udpResult(ctx, name, host, options)};
}

std::vector<model::Result> SIPALGMirror::BaseResults() const { return {mirrorBase()}; }

std::vector<model::Result> SIPALGMirror::Run(const net::Context& ctx,
                                             const model::Args& args) const {
  if (args.ProbeConfigs.empty()) return {skipResult()};
  const auto& probes = args.ProbeConfigs;
  std::vector<std::vector<model::Result>> per_probe(probes.size());
  // Each task writes only per_probe[i], so the tasks share no state and the output follows the
  // configured order of probes.
  net::RunBounded(probes.size(), probes.size(), [&](size_t i) {
    per_probe[i] = sipALGMirrorResults(ctx, probes[i].Name, probes[i].URL);
  });
  std::vector<model::Result> out;
  // Flattens the lists into probe order, TCP then UDP within each probe.
  for (auto& results : per_probe) {
    for (auto& r : results) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace corvane::checks
