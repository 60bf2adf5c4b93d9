/*
 * Runs the UDP media path check. Run picks a host, and runUDPMediaProbe starts three side tasks on
 * threads under one canceller: the TCP hold, the public IP lookup and the DNS baseline. It then
 * runs the main echo exchange, and on success starts the quick RTP-port echo and the MTU test
 * while the NAT binding test runs on the calling thread. Each task reports through a shared
 * ReportSlot that the run waits on for a bounded time, falling back to a default when nothing
 * comes. The measurements become evidence, diagnoseUDPMedia sets status and texts, and cancelling
 * the side context and clearing the thread vector joins every task before the result is returned.
 */
#include "checks/udp_media_probe.h"

#include <fmt/format.h>

#include <array>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "checks/nat_type.h"
#include "checks/report_slot.h"
#include "checks/udp_echo_exchange.h"
#include "model/enums.h"
#include "model/time.h"
#include "net/address.h"
#include "net/http_client.h"
#include "net/random.h"
#include "net/tcp.h"
#include "net/udp.h"
#include "probeproto/echo_datagram.h"

namespace corvane::checks {
namespace {

using net::Clock;

// How long the quick echo, MTU and DNS reports are awaited after the binding test. When that test
// ran they have already had its silence and more; when it did not, this is all they get.
constexpr auto kSideReportWait = 500ms;
// Counted from the end of the exchange; the lookup started before it, so it also had the
// exchange's collect time.
constexpr auto kPublicIPWait = 3s;
constexpr auto kTCPConnectTimeout = 8s;
constexpr auto kDNSTimeout = 3s;
// 512 bytes is the classic size limit of a DNS message over UDP; any reply at least one header
// long counts as an answer.
constexpr size_t kDNSReadBytes = 512;
constexpr size_t kDNSHeaderBytes = 12;

// A function-local static, built once and then copied by every result; callers change the copy.
const model::Result& mediaBase() {
  static const model::Result base{
      .CheckID = std::string(UDPMediaProbe::kID),
      .CheckName = std::string(UDPMediaProbe::kName),
      .Severity = model::severity::kHigh,
      .Certainty = model::certainty::kVerified,
      .Mode = model::mode::kStandard,
      .Tags = {"udp", "rtp", "media", "nat"},
  };
  return base;
}

// Truncates rather than rounds, so 1999 ms gives 1.
int64_t wholeSeconds(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

std::string joinHost(const std::string& host, uint16_t port) {
  return net::JoinHostPort(host, port);
}

// Sends echo datagrams `from` to `to` (exclusive), `pause` apart.
void sendEchoes(const net::Context& ctx, net::UdpSocket& socket, const std::string& token, int from,
                int to, Clock::duration pause) {
  for (int i = from; i < to; ++i) {
    // Each datagram gets its own 1 s write deadline so one blocked send cannot stall the burst; a
    // failed send shows up only as a missing echo.
    socket.SetWriteDeadline(Clock::now() + 1s);
    (void)socket.Send(ctx, probeproto::FormatEchoDatagram(token, i));
    // No pause follows the last datagram: sending 0 to 3 with 10 ms takes two pauses, about 20 ms.
    // A Sleep cut short by the context ends the burst.
    if (i + 1 < to && !ctx.Sleep(pause)) return;
  }
}

}  // namespace

std::string hostFromURL(const std::string& text) {
  // Text that is empty or only whitespace has no host.
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  std::string url = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  if (url.find("://") == std::string::npos) url = "https://" + url;
  auto host = net::URLHost(url);
  return host ? *host : "";
}

model::Result udpMediaSkip() {
  model::Result r = mediaBase();
  r.Status = model::status::kSkip;
  r.Certainty = model::certainty::kNotObservable;
  r.Summary = "skipped: backend_url not configured";
  r.Tags = {"udp", "rtp", "media"};
  r.StartedAt = model::Now();
  r.CompletedAt = r.StartedAt;
  return r;
}

// Setup failures return true, so a test that could not run is never reported as an expired
// binding. Sequence: datagrams 0 to 2 open the binding, echoes are drained, the line stays silent,
// then datagrams 3 to 7 go out while a listener waits for any echo.
bool testNATBindingTimeout(const net::Context& ctx, const std::string& address,
                           net::Clock::duration silence) {
  auto resolved = resolveUDPAddress(ctx, address);
  if (!resolved) return true;
  auto socket = net::UdpSocket::Connect(ctx, *resolved);
  if (!socket) return true;
  const std::string token = net::CryptoRandomHex(16);
  // The budget covers the opening burst (about 20 ms), the 1.5 s drain, the silence, the later
  // sends (about 0.4 s) and the 2 s wait, with some slack.
  const net::Context bounded = ctx.WithTimeout(silence + 6s);

  sendEchoes(bounded, *socket, token, 0, 3, 10ms);
  // Drain the echoes of the opening, so that only answers to the later probes count.
  {
    const net::Context drain = bounded.WithTimeout(1500ms);
    std::array<char, 256> buf{};
    // The loop ends only when Receive fails, normally when the 1.5 s drain deadline passes, so the
    // drain usually takes its full time.
    while (socket->Receive(drain, buf)) {
    }
  }
  // A context that ends during the silence counts as open, not expired.
  if (!bounded.Sleep(silence)) return true;

  ReportSlot<bool> report;
  net::Canceller stop(bounded);
  // Derived from the canceller so that Cancel ends the listener's Receive; its 3 s outlasts the
  // 0.4 s of sends plus the 2 s wait.
  const net::Context listen_ctx = stop.context().WithTimeout(3s);
  // Declared after socket, report and stop, so it is destroyed and joined before any of them goes
  // away.
  std::jthread listener([&] {
    std::array<char, 256> buf{};
    for (;;) {
      auto n = socket->Receive(listen_ctx, buf);
      if (!n) {
        report.Put(false);
        return;
      }
      auto fields = probeproto::ParseEchoDatagram(std::string_view(buf.data(), *n));
      // Only the token ties an echo to this socket's run; any sequence number counts, and other
      // datagrams are skipped.
      if (fields && fields->token == token) {
        report.Put(true);
        return;
      }
    }
  });
  sendEchoes(bounded, *socket, token, 3, 8, 100ms);
  // No report within 2 s, or a listener that failed, means the binding expired.
  const bool open = report.WaitFor(2s).value_or(false);
  stop.Cancel();
  return open;
}

// The datagram is exactly `size` bytes: the tag is cut to `size` or padded with spaces. The random
// part and the size in the tag tell apart replies to the four workers that run at once.
bool testMTUSizeOnce(const net::Context& ctx, const std::string& address, const std::string& prefix,
                     int size) {
  if (ctx.Done()) return false;
  auto resolved = resolveUDPAddress(ctx, address);
  if (!resolved) return false;
  auto socket = net::UdpSocket::Connect(ctx, *resolved);
  if (!socket) return false;
  const net::Context bounded = ctx.WithTimeout(4s);
  const std::string tag = fmt::format("{}-{}-{}", prefix, net::CryptoRandomHex(4), size);
  std::string datagram = tag.substr(0, static_cast<size_t>(size));
  datagram.resize(static_cast<size_t>(size), ' ');
  // 1500 bytes holds the largest probe size, 1400.
  std::array<char, 1500> buf{};
  // Each attempt waits up to 1.2 s for a reply; three attempts fit inside the 4 s budget. A reply
  // that does not match still uses up its attempt.
  for (int attempt = 0; attempt < 3; ++attempt) {
    socket->SetWriteDeadline(Clock::now() + 500ms);
    (void)socket->Send(bounded, datagram);
    socket->SetReadDeadline(Clock::now() + 1200ms);
    auto n = socket->Receive(bounded, buf);
    // The reply must begin with the whole tag, not only with the datagram sent.
    if (n && *n >= tag.size() && std::string_view(buf.data(), *n).starts_with(tag)) return true;
    if (bounded.Done()) return false;
  }
  return false;
}

model::Evidence runMTUTest(const net::Context& ctx, const std::string& address) {
  const std::string prefix =
      fmt::format("{} {} mtu", probeproto::kEchoMagic, net::CryptoRandomHex(8));
  std::array<bool, std::size(kMTUSizes)> ok{};
  {
    // Leaving this scope joins every worker before `ok` is read; each writes only its own element,
    // so no lock is needed.
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < std::size(kMTUSizes); ++i) {
      workers.emplace_back([&, i] { ok[i] = testMTUSizeOnce(ctx, address, prefix, kMTUSizes[i]); });
    }
  }
  model::Evidence e;
  int64_t largest = 0;
  bool larger_failed = false;
  for (size_t i = 0; i < std::size(kMTUSizes); ++i) {
    e[fmt::format("mtu_{}_ok", kMTUSizes[i])] = ok[i];
    // The largest size is the last passing one in table order: {T,F,T,F} gives 1024, {T,T,F,F}
    // gives 512.
    if (ok[i]) largest = kMTUSizes[i];
    if (i > 0 && !ok[i]) larger_failed = true;
  }
  e["mtu_max_ok_bytes"] = largest;
  // Fragmentation means 64 bytes passed but at least one larger size failed; {T,T,F,F} gives true.
  e["mtu_fragmentation_detected"] = ok[0] && larger_failed;
  return e;
}

model::Evidence runTCPKeepalive(const net::Context& ctx, const std::string& address,
                                const MediaProbeTimings& t) {
  const model::Evidence skipped{{"tcp_idle_timeout_detected", false},
                                {"tcp_keepalive_skipped", true}};
  auto conn = net::ConnectTCP(ctx, address, kTCPConnectTimeout);
  if (!conn) return skipped;

  // The reader reports whether the connection ended (closed or reset) or only its own
  // deadline passed; the deadline is not a drop, the tick that ends the hold decides.
  ReportSlot<bool> reader_end;  // true: the connection ended
  net::Canceller stop(ctx);
  const net::Context reader_ctx = stop.context().WithTimeout(t.tcp_wait);
  std::jthread reader([&] {
    std::array<char, 64> buf{};
    for (;;) {
      auto n = conn->Read(reader_ctx, buf);
      if (!n || *n == 0) {
        // End of stream (n is 0) or a read error while the reader's context is still live means
        // the connection ended; an error after that context ended is only the deadline or the
        // cancel.
        reader_end.Put(n.has_value() || !reader_ctx.Done());
        return;
      }
    }
  });

  const auto watch_start = Clock::now();
  const auto hold_end = watch_start + t.tcp_hold;
  auto next_tick = watch_start + t.tcp_tick;
  bool drop = false;
  bool reader_done = false;
  for (;;) {
    if (!reader_done) {
      // Waits for the reader until the next tick. A timeout falls through to the tick work; a
      // report is handled here.
      if (auto ended = reader_end.WaitFor(next_tick - Clock::now())) {
        reader_done = true;
        if (ctx.Done()) {
          stop.Cancel();
          return skipped;
        }
        if (*ended) {
          drop = true;
          break;
        }
        // With the reader done, later iterations sleep to the tick instead of waiting on the slot.
        continue;  // only the reader's deadline: wait for the tick
      }
    } else if (!ctx.Sleep(next_tick - Clock::now())) {
      stop.Cancel();
      return skipped;
    }
    if (ctx.Done()) {
      stop.Cancel();
      return skipped;
    }
    // Guards against a wait that returned before the tick.
    if (Clock::now() < next_tick) continue;
    // A router that forgot the idle connection often drops its next segment without a reset:
    // the write still lands in the send buffer, but the byte of the last tick, a whole tick
    // ago, was never acknowledged.
    if (auto queued = conn->UnacknowledgedBytes(); queued && *queued > 0) {
      drop = true;
      break;
    }
    // Defaults (35 s hold, 10 s tick): checks at 10, 20, 30 and 40 s, one byte written after each
    // of the first three, then 40 > 35 ends the loop with about 40 s survived.
    if (next_tick > hold_end) break;  // survived the hold
    next_tick += t.tcp_tick;
    conn->SetWriteDeadline(Clock::now() + 3s);
    if (!conn->Write(ctx, std::string(1, '\x01'))) {
      drop = true;
      break;
    }
  }
  // On a drop this is the time until it was noticed, not the full hold.
  const int64_t survived = wholeSeconds(Clock::now() - watch_start);
  stop.Cancel();
  return {{"tcp_idle_timeout_detected", drop},
          {"tcp_keepalive_survived_sec", survived},
          {"tcp_keepalive_hold_sec", wholeSeconds(t.tcp_hold)},
          {"starbridge_drop_risk", drop}};
}

std::string buildDNSQuery(const std::string& name) {
  // Header: ID 0x1234, flags 0x0100 (recursion desired), one question, zero answer, authority and
  // additional records.
  std::string q = {0x12, 0x34, 0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
  size_t start = 0;
  // `<=` lets the last label, which has no trailing dot, be written; afterwards start is size + 1.
  while (start <= name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    // Empty labels from leading, trailing or doubled dots are skipped, and labels are cut to the
    // 63-byte limit. "a.bc" encodes as 1 'a' 2 'b' 'c' 0.
    const size_t len = std::min<size_t>(dot - start, 63);
    if (len > 0) {
      q.push_back(static_cast<char>(len));
      q.append(name, start, len);
    }
    start = dot + 1;
  }
  q.push_back(0);
  // QTYPE 1 (A) and QCLASS 1 (IN).
  q.append({0x00, 0x01, 0x00, 0x01});
  return q;
}

bool dnsUDPReachable(const net::Context& ctx, const std::string& resolver,
                     const std::string& query_name) {
  const net::Context bounded = ctx.WithTimeout(kDNSTimeout);
  auto socket = net::UdpSocket::Connect(bounded, resolver);
  if (!socket) return false;
  if (!socket->Send(bounded, buildDNSQuery(query_name))) return false;
  std::array<char, kDNSReadBytes> buf{};
  auto n = socket->Receive(bounded, buf);
  // Neither the ID nor the response code is checked: any reply of at least a header shows that UDP
  // to the resolver works.
  return n && *n >= kDNSHeaderBytes;
}

bool probeUDPDNS(const net::Context& ctx, const std::vector<std::string>& resolvers,
                 const std::string& query_name) {
  if (resolvers.empty()) return false;
  // Written by every worker under `mu`. The waiter wakes at the first success or once all
  // resolvers have reported.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    size_t reports = 0;
    bool any = false;
  } shared;
  net::Canceller stop(ctx);
  std::vector<std::jthread> workers;
  for (const std::string& r : resolvers) {
    // Each worker copies its resolver string, and `workers` is destroyed before `shared` and
    // `stop`, so joins happen while both still exist.
    workers.emplace_back([&, r] {
      const bool ok = dnsUDPReachable(stop.context(), r, query_name);
      std::lock_guard lock(shared.mu);
      ++shared.reports;
      shared.any = shared.any || ok;
      shared.cv.notify_all();
    });
  }
  bool any = false;
  {
    std::unique_lock lock(shared.mu);
    shared.cv.wait(lock, [&] { return shared.any || shared.reports == resolvers.size(); });
    any = shared.any;
  }
  // The return joins the remaining workers, so cancelling keeps them from holding it for their
  // full 3 s.
  stop.Cancel();  // the others need not finish their wait
  return any;
}

MediaVerdict diagnoseUDPMedia(int64_t sent, int64_t received, const std::string& public_ip,
                              bool nat_test_ran, bool binding_open, bool tcp_idle_timeout,
                              const MediaProbeTimings& t) {
  MediaVerdict v;
  const NATClassification nat = detectNATType(public_ip, "");
  const bool double_nat = nat.type == "double_nat";
  v.Evidence["nat_type"] = nat.type;
  v.Evidence["behind_nat"] = nat.behind_nat;
  if (double_nat) {
    v.Evidence["nat_risk"] =
        "DOUBLE NAT: public IP seen externally is private (RFC1918/CGNAT). RTP cannot traverse "
        "two NAT layers. Put ISP modem in bridge/passthrough mode.";
  }
  const int64_t lost = sent - received;
  // With 30 sent and 20 received, loss is 33.3 %; 28 received gives 6.7 %; 29 gives 3.3 %.
  const double loss = sent > 0 ? 100.0 * static_cast<double>(lost) / static_cast<double>(sent) : 0;
  const int64_t silence = wholeSeconds(t.nat_silence);
  auto set = [&](const char* status, bool blocked, const char* risk, const char* direction) {
    v.Status = status;
    v.Evidence["udp_rtp_blocked"] = blocked;
    v.Evidence["one_way_audio_risk"] = risk;
    v.Evidence["media_direction"] = direction;
  };
  std::string clear =
      fmt::format("UDP path clear: {}/{} packets echoed ({:.1f}% loss)", received, sent, loss);
  if (nat_test_ran && binding_open) {
    clear += fmt::format(", NAT binding stable through {}s silence", silence);
  }

  // The first matching branch wins. With nothing sent, received is also 0, so the result is
  // blocked, not clear.
  if (received == 0) {
    set(model::status::kFail, true, "critical", "blocked");
    v.Summary = fmt::format(
        "UDP BLOCKED: 0/{} packets echoed — outbound or return UDP path is completely blocked",
        sent);
    v.Remediation =
        "Zero UDP echo responses: (1) check firewall for outbound UDP blocking, (2) verify ISP "
        "modem SPI firewall is not filtering UDP, (3) disable SIP ALG.";
    if (double_nat) {
      v.Summary += " + DOUBLE NAT confirmed";
      v.Remediation =
          "UDP blocked AND double NAT detected. Put ISP modem in bridge mode AND open outbound "
          "UDP on the firewall.";
    }
  } else if (loss > 30) {
    set(model::status::kFail, false, "high", "partial");
    v.Summary =
        fmt::format("High UDP loss: {:.0f}% ({}/{} lost) — choppy audio and dropped calls expected",
                    loss, lost, sent);
    v.Remediation =
        "UDP loss >30% causes choppy audio. Check WAN congestion, QoS policy, and SIP ALG "
        "interference with RTP.";
  } else if (loss > 5) {
    set(model::status::kWarn, false, "medium", "degraded");
    v.Summary = fmt::format("Elevated UDP loss: {:.1f}% ({}/{}) — call quality may degrade", loss,
                            lost, sent);
    v.Remediation =
        "UDP loss 5-30% indicates congestion or an unreliable path. Check WAN utilization and "
        "QoS.";
  } else if (nat_test_ran && !binding_open) {
    set(model::status::kFail, false, "high-intermittent", "clear");
    v.Summary = fmt::format(
        "INTERMITTENT AUDIO RISK: UDP clear ({}/{}) but NAT binding expired after {}s silence — "
        "audio fails when calls go on hold",
        received, sent, silence);
    v.Remediation = fmt::format(
        "NAT binding timeout (~{}s). Increase UDP idle timeout to ≥120s on the firewall. "
        "pfSense/OPNsense: Firewall > Settings > Firewall Optimization Options, increase UDP "
        "Timeout. Cisco IOS: 'ip nat translation udp-timeout 120'. Disable SIP ALG — it resets "
        "UDP timers.",
        silence);
  } else if (tcp_idle_timeout) {
    set(model::status::kFail, false, "medium", "clear");
    v.Summary = fmt::format(
        "TCP IDLE TIMEOUT: Starbridge connection (TCP 2160) dropped by firewall before {}s — "
        "active calls will disconnect mid-call",
        wholeSeconds(t.tcp_hold));
    v.Remediation =
        "Increase TCP idle timeout to ≥3600s on the firewall. pfSense/OPNsense: Firewall > "
        "Settings > Advanced > TCP Idle Timeout. Cisco IOS: 'ip nat translation tcp-timeout "
        "3600'. SonicWall: Firewall > Advanced > TCP Connection Inactivity Timeout.";
  } else if (double_nat) {
    set(model::status::kFail, false, "critical", "clear");
    v.Summary = clear + " — DOUBLE NAT: echo succeeded but RTP return path is broken";
    v.Remediation =
        "Echo packets returned but double NAT means the BV SBC cannot reach the phone's RTP "
        "port. Put ISP modem in bridge/passthrough mode.";
  } else {
    set(model::status::kPass, false, "low", "clear");
    v.Summary = clear;
  }
  return v;
}

model::Result runUDPMediaProbe(const net::Context& ctx, const std::string& echo_address,
                               const std::string& rtp_address,
                               const model::PublicServices& services, const MediaProbeTimings& t) {
  model::Result r = mediaBase();
  r.Target = echo_address;
  r.StartedAt = model::Now();
  auto hp = net::SplitHostPort(echo_address);
  const std::string host = hp ? hp->host : "";

  // Side tasks end when the run does: a report that comes too late is not used, and the
  // task is cancelled rather than left running.
  net::Canceller side_stop(ctx);
  const net::Context side = side_stop.context();
  std::vector<std::jthread> tasks;
  // Slots are shared pointers captured by value; `t` and `services` are captured by reference,
  // which holds because every task is joined before the function returns.
  auto tcp_report = std::make_shared<ReportSlot<model::Evidence>>();
  auto ip_report = std::make_shared<ReportSlot<std::string>>();
  auto dns_report = std::make_shared<ReportSlot<bool>>();
  tasks.emplace_back(
      [=, &t] { tcp_report->Put(runTCPKeepalive(side, joinHost(host, kStarbridgePort), t)); });
  tasks.emplace_back(
      [=, &services] { ip_report->Put(fetchMediaProbePublicIP(side, services.PublicIPServices)); });
  tasks.emplace_back([=, &services] {
    dns_report->Put(probeUDPDNS(side, services.DNSResolvers, services.DNSQueryName));
  });
  // Used only on the failure path; the success path stamps completion earlier and cancels and
  // joins at the end.
  auto finish = [&](model::Result& result) {
    result.CompletedAt = model::Now();
    result.DurationMS = model::MillisecondsBetween(result.StartedAt, result.CompletedAt);
    side_stop.Cancel();
    tasks.clear();  // joins: every task returns promptly once cancelled
  };

  auto exchange = execUDPMediaProbe(ctx, echo_address, t.exchange);
  const std::string public_ip = ip_report->WaitFor(kPublicIPWait).value_or("");

  if (!exchange) {
    r.Status = model::status::kFail;
    r.Summary =
        fmt::format("UDP media probe to {} failed: {}", echo_address, exchange.error().message);
    r.Remediation =
        "UDP dial failed. Verify outbound UDP is permitted on the firewall. If this probe is "
        "blocked, RTP audio will also be blocked.";
    r.Evidence = {{"target", echo_address},
                  {"error", exchange.error().message},
                  {"udp_rtp_blocked", true},
                  {"one_way_audio_risk", "critical"}};
    finish(r);
    return r;
  }

  auto quick_report = std::make_shared<ReportSlot<bool>>();
  auto mtu_report = std::make_shared<ReportSlot<model::Evidence>>();
  tasks.emplace_back([=] { quick_report->Put(quickUDPEchoCheck(side, rtp_address)); });
  tasks.emplace_back([=] { mtu_report->Put(runMTUTest(side, echo_address)); });

  // The binding test runs only if the exchange got at least one echo; otherwise the binding counts
  // as open and no binding evidence is written.
  const bool nat_test_ran = exchange->received > 0;
  const bool binding_open =
      nat_test_ran ? testNATBindingTimeout(ctx, echo_address, t.nat_silence) : true;

  // Defaults when a report is late: the RTP port counts as closed, DNS counts as working so that a
  // missing answer does not blame the ISP, and MTU and TCP keys are left out.
  const bool rtp_open = quick_report->WaitFor(kSideReportWait).value_or(false);
  const auto mtu = mtu_report->WaitFor(kSideReportWait);
  const bool dns_ok = dns_report->WaitFor(kSideReportWait).value_or(true);
  // Waits up to the TCP wait time, counted from the end of the binding test.
  const auto tcp = tcp_report->WaitFor(t.tcp_wait);
  bool tcp_idle = false;
  if (tcp) {
    auto it = tcp->find("tcp_idle_timeout_detected");
    tcp_idle = it != tcp->end() && it->second == true;
  }
  r.CompletedAt = model::Now();
  r.DurationMS = model::MillisecondsBetween(r.StartedAt, r.CompletedAt);

  r.Evidence = buildUDPMediaEvidence(echo_address, exchange->sent, exchange->received,
                                     exchange->samples, public_ip);
  r.Evidence["rtp_range_vps_open"] = rtp_open;
  if (mtu) r.Evidence.insert(mtu->begin(), mtu->end());
  if (tcp) r.Evidence.insert(tcp->begin(), tcp->end());
  r.Evidence["udp_dns_baseline_ok"] = dns_ok;
  // No echoes but working DNS points to the firewall's VoIP ports; no echoes and no DNS points to
  // the modem blocking all UDP.
  r.Evidence["udp_blocking_source"] = exchange->received > 0 ? "not_detected"
                                      : dns_ok               ? "firewall_voip_ports"
                                                             : "isp_modem_all_udp";
  if (nat_test_ran) {
    r.Evidence["nat_binding_timeout_detected"] = !binding_open;
    r.Evidence["nat_binding_idle_sec"] = wholeSeconds(t.nat_silence);
    if (!binding_open) {
      r.Evidence["intermittent_audio_risk"] =
          fmt::format("HIGH — NAT binding expires after ~{}s of silence; audio fails on hold",
                      wholeSeconds(t.nat_silence));
    }
  }
  MediaVerdict v = diagnoseUDPMedia(exchange->sent, exchange->received, public_ip, nat_test_ran,
                                    binding_open, tcp_idle, t);
  r.Status = v.Status;
  r.Summary = v.Summary;
  r.Remediation = v.Remediation;
  // Verdict keys replace any equal keys set above.
  for (auto& [key, value] : v.Evidence) r.Evidence[key] = value;
  side_stop.Cancel();
  tasks.clear();
  return r;
}

std::vector<model::Result> UDPMediaProbe::BaseResults() const { return {mediaBase()}; }

std::vector<model::Result> UDPMediaProbe::Run(const net::Context& ctx,
                                              const model::Args& args) const {
  std::string host = hostFromURL(args.BackendURL);
  if (host.empty() && !args.ProbeConfigs.empty()) {
    const std::string& url = args.ProbeConfigs.front().URL;
    auto hp = net::SplitHostPort(url);
    host = hp && !hp->host.empty() ? hp->host : url;
  }
  if (host.empty()) return {udpMediaSkip()};
  // Both ports are fixed and the timings are the defaults.
  return {runUDPMediaProbe(ctx, joinHost(host, kEchoPort), joinHost(host, kEchoRTPPort),
                           args.Services)};
}

}  // namespace corvane::checks
