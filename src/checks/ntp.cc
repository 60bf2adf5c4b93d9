/*
 * Checks that an NTP server is reachable and how far the local clock is from it. ntpProbeResult
 * parses the configured entries, starts one query per server through RunBounded, and reports the
 * first success in configuration order, or the first server's failure when all fail. queryNTPAddr
 * resolves the address, opens a UDP socket with a deadline limited by the context, sends an SNTP
 * request, and takes the clock just before the send and just after the receive to compute the
 * offset. buildNTPResult turns one outcome into a result: a blocked-NTP failure, or pass, warn or
 * fail depending on the absolute offset.
 */
#include "checks/ntp.h"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "checks/sntp_packet.h"
#include "model/enums.h"
#include "model/rounding.h"
#include "net/address.h"
#include "net/bounded_tasks.h"
#include "net/resolver.h"
#include "net/udp.h"

namespace corvane::checks {
namespace {

// Built once; each result starts as a copy of it.
const model::Result& ntpBase() {
  static const model::Result base{
      .CheckID = std::string(NTPProbe::kID),
      .CheckName = std::string(NTPProbe::kName),
      .Severity = model::severity::kHigh,
      .Certainty = model::certainty::kVerified,
      .Mode = model::mode::kStandard,
      .Verification = model::verification::kLocal,
      .Tags = {"ntp", "udp", "time", "voip"},
  };
  return base;
}

// Beyond about 30 s certificate checks of a DTLS handshake start to fail; 5 s is the margin
// some phone firmware already trips over.
constexpr double kSkewFailMs = 30000;
// Both limits are compared with a strict >, so an offset of exactly 5000 ms passes and exactly
// 30000 ms is only a warning.
constexpr double kSkewWarnMs = 5000;

constexpr char kBlockedRisk[] =
    "DTLS/SRTP requires accurate time; blocked NTP will cause DTLS handshake failure and "
    "one-way audio or no audio";
constexpr char kSkewRisk[] =
    "DTLS handshake fails when clock offset exceeds certificate tolerance (~30s). Phones will "
    "fail to negotiate SRTP keys and audio will not work.";
constexpr char kBlockedRemediation[] =
    "Open outbound UDP 123 on the firewall and ISP modem. BV phones require NTP to maintain "
    "accurate time for DTLS/SRTP certificate validation. Without NTP, phones cannot complete "
    "DTLS handshake and audio will fail.";

// "a", "a or b", "a, b, or c".
std::string alternatives(const std::vector<NTPServer>& servers) {
  // Traces: [a] gives "a"; [a,b] gives "a or b", with no comma when there are two; [a,b,c] gives
  // "a, b, or c"; an empty list gives "".
  std::string out;
  for (size_t i = 0; i < servers.size(); ++i) {
    if (i > 0) out += servers.size() > 2 ? ", " : " ";
    if (i > 0 && i + 1 == servers.size()) out += "or ";
    out += servers[i].host;
  }
  return out;
}

}  // namespace

std::vector<model::Result> NTPProbe::BaseResults() const { return {ntpBase()}; }

// Nanoseconds since the Unix epoch from the system wall clock.
int64_t SystemWallClock() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

NTPServer ParseNTPServer(const std::string& entry) {
  // An entry with a port is split; an entry that does not split is used whole as the host with
  // port 123.
  if (auto hp = net::SplitHostPort(entry)) return {hp->host, hp->port};
  return {entry, 123};
}

Expected<ntpResponse> queryNTPAddr(const net::Context& ctx, const std::string& address,
                                   net::Clock::duration timeout, const WallClock& clock) {
  auto endpoint = net::ResolveUDPAddr(ctx, address);
  // Resolution comes first, and its error is wrapped with the address so the summary shows which
  // entry failed.
  if (!endpoint) return Wrap("resolve " + address, endpoint.error());
  // The context deadline shortens the timeout: with a 2 s timeout and 500 ms left on the context,
  // the socket waits at most 500 ms.
  if (auto deadline = ctx.Deadline()) timeout = std::min(timeout, *deadline - net::Clock::now());
  auto sock = net::UdpSocket::Connect(ctx, *endpoint);
  if (!sock) return Wrap("dial " + address, sock.error());
  // One absolute deadline covers both the send and the receive.
  sock->SetDeadline(net::Clock::now() + timeout);

  const auto request = buildSNTPRequest();
  // t1 is taken just before the send and t4 just after Receive returns, both from the clock passed
  // in, so a caller can supply a fixed time.
  const int64_t t1 = clock();
  if (auto sent = sock->Send(
          ctx, std::string_view(reinterpret_cast<const char*>(request.data()), request.size()));
      !sent) {
    return Wrap("send NTP request to " + address, sent.error());
  }
  std::array<uint8_t, kSNTPPacketSize> buf{};
  auto n = sock->Receive(ctx, std::span(reinterpret_cast<char*>(buf.data()), buf.size()));
  const int64_t t4 = clock();
  if (!n) return Wrap("no NTP response from " + address, n.error());
  // Only the n bytes actually received are parsed.
  auto answer = readSNTPAnswer(std::span(buf.data(), *n));
  if (!answer) return Wrap("no NTP response from " + address, answer.error());
  // A zero transmit time is treated as an error rather than turned into an offset.
  if (answer->transmit_seconds == 0) {
    return Fail("NTP server {} returned zero transmit timestamp (Kiss-o'-Death or KoD)", address);
  }
  // t3 is the server's transmit time in Unix nanoseconds; the offset is computed from t1, t3 and
  // t4 alone.
  const int64_t t3 = sntpTransmitUnixNanos(*answer);
  return ntpResponse{
      .stratum = answer->stratum,
      .server_time_ns = t3,
      .offset_ms = sntpOffsetMillis(t1, t3, t4),
  };
}

Expected<ntpResponse> queryNTP(const net::Context& ctx, const NTPServer& server,
                               net::Clock::duration timeout, const WallClock& clock) {
  return queryNTPAddr(ctx, net::JoinHostPort(server.host, server.port), timeout, clock);
}

model::Result buildNTPResult(const NTPServer& server, const std::vector<NTPServer>& servers,
                             const Expected<ntpResponse>& outcome) {
  model::Result r = ntpBase();
  // Target is the joined host and port of the server being reported, which is the first configured
  // one when every server failed.
  r.Target = net::JoinHostPort(server.host, server.port);
  r.TargetLabel = fmt::format("NTP ({})", server.host);
  r.StartedAt = model::Now();

  // Failure: the summary names this server and its error, and servers_tried lists every configured
  // host in order.
  if (!outcome) {
    std::vector<std::string> tried;
    for (const NTPServer& s : servers) tried.push_back(s.host);
    r.Status = model::status::kFail;
    r.Summary = fmt::format("NTP UDP 123 unreachable — all servers failed (first tried: {}): {}",
                            server.host, outcome.error());
    r.Remediation = kBlockedRemediation;
    r.FollowUp = fmt::format(
        "Verify UDP 123 is explicitly allowed outbound. Some ISP modems and restrictive "
        "firewalls block UDP 123 by default. Try {}.",
        alternatives(servers));
    r.Evidence = {{"ntp_blocked", true},
                  {"servers_tried", tried},
                  {"error", outcome.error().message},
                  {"voip_risk", kBlockedRisk}};
    r.CompletedAt = model::Now();
    return r;
  }

  const double offset = outcome->offset_ms;
  const double abs_offset = std::fabs(offset);
  const int64_t stratum = outcome->stratum;
  // Evidence values are rounded to two decimals; the grading below uses the unrounded absolute
  // offset, and the summaries print the signed offset.
  r.Evidence = {{"ntp_blocked", false},
                {"server", server.host},
                {"stratum", stratum},
                {"offset_ms", model::RoundHalfAwayFromZero(offset, 2)},
                {"abs_offset_ms", model::RoundHalfAwayFromZero(abs_offset, 2)}};
  // Example: an offset of -31000 ms has an absolute value of 31000 > 30000, so it fails, and the
  // summary reads "-31000ms".
  if (abs_offset > kSkewFailMs) {
    r.Status = model::status::kFail;
    r.Summary = fmt::format(
        "NTP reachable (stratum {} via {}) but clock offset is {:.0f}ms — DTLS handshake will "
        "FAIL with this clock skew",
        stratum, server.host, offset);
    // The remediation names the first configured server, falling back to the reporting server when
    // the list is empty.
    r.Remediation = fmt::format(
        "The scanner's clock is severely out of sync. On Windows, run 'w32tm /resync /force'. "
        "On Linux, run 'ntpdate {}' or restart the systemd-timesyncd service. VoIP phones with "
        "the same clock skew will fail DTLS/SRTP handshake.",
        servers.empty() ? server.host : servers.front().host);
    r.Evidence["clock_skew_risk"] = "critical";
    r.Evidence["voip_risk"] = kSkewRisk;
  } else if (abs_offset > kSkewWarnMs) {
    r.Status = model::status::kWarn;
    r.Summary = fmt::format(
        "NTP reachable (stratum {} via {}) but clock offset is {:.0f}ms — may cause DTLS issues "
        "on some phone firmware",
        stratum, server.host, offset);
    r.Evidence["clock_skew_risk"] = "elevated";
  } else {
    r.Status = model::status::kPass;
    r.Summary = fmt::format("NTP reachable via {} (stratum {}, offset {:.0f}ms) — time sync OK",
                            server.host, stratum, offset);
    r.Evidence["clock_skew_risk"] = "none";
  }
  r.CompletedAt = model::Now();
  return r;
}

model::Result ntpProbeResult(const net::Context& ctx, const std::vector<std::string>& entries,
                             net::Clock::duration timeout, const WallClock& clock) {
  // No entries: a skip result marked not observable, with the same start and end time and no query
  // made.
  if (entries.empty()) {
    model::Result r = ntpBase();
    r.Status = model::status::kSkip;
    r.Certainty = model::certainty::kNotObservable;
    r.Summary = "skipped: no NTP servers configured";
    r.StartedAt = model::Now();
    r.CompletedAt = r.StartedAt;
    return r;
  }
  std::vector<NTPServer> servers;
  for (const std::string& e : entries) servers.push_back(ParseNTPServer(e));
  // Every slot starts as an error, so each index holds a value; each task writes only its own
  // index.
  std::vector<Expected<ntpResponse>> slots(servers.size(),
                                           Expected<ntpResponse>(Fail("not asked")));
  // The server count is passed for both arguments, and the loop below reads the slots only after
  // RunBounded returns.
  net::RunBounded(servers.size(), servers.size(),
                  [&](size_t i) { slots[i] = queryNTP(ctx, servers[i], timeout, clock); });
  // The first success in configuration order is reported, not the first reply to arrive.
  for (size_t i = 0; i < servers.size(); ++i) {
    if (slots[i]) return buildNTPResult(servers[i], servers, slots[i]);
  }
  // Every query failed, so the first server and its own error stand for the run; the list is not
  // empty here because of the check above.
  return buildNTPResult(servers.front(), servers, slots.front());
}

std::vector<model::Result> NTPProbe::Run(const net::Context& ctx, const model::Args& args) const {
  // One result per run, whatever the number of servers.
  return {ntpProbeResult(ctx, args.Services.NTPServers)};
}

}  // namespace corvane::checks
