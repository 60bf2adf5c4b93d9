/*
 * Tests the UDP media path in both directions against one or more remote probe servers. For each
 * server, executeProbe opens a TCP control connection, sends a hello with the local UDP port and
 * the packet plan, and reads the server's acceptance. It then sends 30 probe packets to the
 * server's UDP port while a receiver thread counts echoes, server-initiated packets and round-trip
 * samples. A done message follows, and the server's counts are read back. buildEvidence and
 * diagnoseProbe turn the outcome into evidence and a verdict row; runVPSProbe merges both into a
 * Result, and Run does this concurrently for every configured server.
 */
#include "checks/vps_probe.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <mutex>
#include <thread>

#include "base/quote.h"
#include "checks/nat_type.h"
#include "model/enums.h"
#include "model/provider.h"
#include "model/rounding.h"
#include "model/time.h"
#include "net/address.h"
#include "net/bounded_tasks.h"
#include "net/tcp.h"
#include "net/udp.h"
#include "probeproto/message_reader.h"
#include "probeproto/messages.h"
#include "probeproto/packet.h"

namespace corvane::checks {
namespace {

using namespace std::chrono_literals;
using net::Clock;

constexpr auto kConnectTimeout = 15s;
constexpr auto kHelloDeadline = 15s;
// Set on the control connection just before packets go out. It covers the done message and the
// read of the results.
constexpr auto kExchangeDeadline = 21s;
// Thirty packets 100 ms apart take 2.9 s, and the late grace adds 0.7 s, so this UDP deadline
// leaves about 2.4 s of margin.
constexpr auto kUDPDeadline = 6s;
// After the last send, the receiver keeps listening this long so late echoes still count.
constexpr auto kLateGrace = 700ms;
// A round trip outside (0, 10 s) is a clock step or a stale packet, not a measurement.
constexpr double kMaxSampleMS = 10000;

// A single static template that every result of this check copies, so they all share its identity,
// severity and base tags.
const model::Result& serverBase() {
  static const model::Result base{
      .CheckID = std::string(VPSProbe::kID),
      .CheckName = std::string(VPSProbe::kName),
      .Severity = model::severity::kHigh,
      .Certainty = model::certainty::kVerified,
      .Mode = model::mode::kStandard,
      .Verification = model::verification::kVPS,
      .Tags = {"vps_probe", "bidirectional", "nat"},
  };
  return base;
}

// One decimal, with halves rounded away from zero: 6.666 becomes 6.7.
double round1(double v) { return model::RoundHalfAwayFromZero(v, 1); }

// Loss is 0 when nothing was sent, which avoids dividing by zero. More received than sent also
// gives 0, because duplicate echoes count: 30 sent and 33 echoes gives 0, while 30 sent and 27
// echoes gives 10.0.
double lossPct(int64_t sent, int64_t got) {
  if (sent <= 0) return 0;
  return 100.0 * static_cast<double>(std::max<int64_t>(0, sent - got)) / static_cast<double>(sent);
}

// An empty list gives 0, so rtt_mean_ms reads 0 when no sample was kept.
double mean(const std::vector<double>& s) {
  if (s.empty()) return 0;
  double sum = 0;
  for (double v : s) sum += v;
  return sum / static_cast<double>(s.size());
}

// Stored as nat_risk when detectNATType classifies the outcome as double_nat.
const char kDoubleNATRisk[] =
    "DOUBLE NAT: The VPS sees a private IP as your public address, meaning traffic is being "
    "NATted twice (e.g. ISP modem + customer router). RTP media will not return correctly — "
    "one-way audio is very likely. Remove the inner NAT layer or put the ISP modem in "
    "bridge/passthrough mode.";
const char kSymmetricNATRisk[] =
    "SYMMETRIC NAT: External UDP port mapping differs from TCP mapping. SIP behind symmetric NAT "
    "requires STUN/TURN or SBC-side NAT traversal. Re-check phone NAT traversal settings and "
    "Starbridge TCP 2160 connectivity.";

// Counters shared by the sender and the receiver task.
struct Received {
  // Both the receiver thread and the sender touch the counters under this lock. The sender reads
  // them only after joining the receiver.
  std::mutex mu;
  int64_t echoes = 0;
  int64_t inbound = 0;
  std::vector<double> samples;
};

// Runs until ReceiveFrom fails, whether from the UDP deadline, cancellation or an error. Every
// decoded packet is counted by its type.
void receive(const net::Context& ctx, net::UdpSocket& socket, Received& out) {
  std::array<char, 64> buf{};
  std::string from;
  for (;;) {
    auto n = socket.ReceiveFrom(ctx, buf, from);
    if (!n) return;
    // The time is taken before decoding, so decode work does not inflate the round trip.
    const int64_t now = probeproto::UnixNanosNow();
    auto packet =
        probeproto::DecodePacket(std::span(reinterpret_cast<const uint8_t*>(buf.data()), *n));
    // Datagrams that do not decode are ignored, and no counter changes.
    if (!packet) continue;
    std::lock_guard lock(out.mu);
    if (packet->type == probeproto::kPacketProbe) {
      ++out.echoes;
      const double ms = static_cast<double>(now - packet->sent_unix_ns) / 1e6;
      // Samples at or below 0 ms or at 10 s and above are dropped, but the packet still counts as
      // an echo.
      if (ms > 0 && ms < kMaxSampleMS) out.samples.push_back(ms);
    } else if (packet->type == probeproto::kPacketInbound) {
      ++out.inbound;
    }
  }
}

}  // namespace

// Start and completion times are equal, so the skip result has zero duration.
model::Result skipProbeResult() {
  model::Result r = serverBase();
  r.Status = model::status::kSkip;
  r.Certainty = model::certainty::kNotObservable;
  r.Summary =
      "skipped: add probe_url or probes list to config.yaml to enable bidirectional path testing";
  r.FollowUp =
      "Deploy corvane-probe on a VPS and add its address to config.yaml to enable inbound UDP "
      "path testing.";
  r.StartedAt = model::Now();
  r.CompletedAt = r.StartedAt;
  return r;
}

Expected<ProbeOutcome> executeProbe(const net::Context& ctx, const std::string& url,
                                    const std::string& token) {
  // Anything containing a colon is used unchanged as the address. A bare name such as
  // "vps.example" becomes "vps.example:7090".
  const std::string control_address =
      url.find(':') != std::string::npos ? url : fmt::format("{}:{}", url, kProbeControlPort);
  auto conn = net::ConnectTCP(ctx, control_address, kConnectTimeout);
  if (!conn) return Wrap("connect", conn.error());
  // The media host comes from the connected peer address, not the configured name. An unsplittable
  // address leaves it empty, and that fails the check at the media address below.
  auto remote = net::SplitHostPort(conn->RemoteAddress());
  const std::string server_host = remote ? remote->host : "";

  // The media socket has the control connection's address family.
  auto udp =
      net::UdpSocket::Bind(server_host.find(':') != std::string::npos ? "[::]:0" : "0.0.0.0:0");
  if (!udp) return Wrap("open UDP", udp.error());
  // The hello carries this socket's port. If the local address cannot be split, port 0 is sent.
  auto local = net::SplitHostPort(udp->LocalAddress());

  conn->SetDeadline(Clock::now() + kHelloDeadline);
  auto sent = conn->Write(
      ctx, probeproto::EncodeMessage(probeproto::MsgHello{.Token = token,
                                                          .UDPPort = local ? local->port : 0,
                                                          .Probes = kProbePackets,
                                                          .IntervalMS = kProbeInterval.count()}));
  if (!sent) return Wrap("send hello", sent.error());

  probeproto::MessageReader reader;
  // The same reader is used again for the results read, so the two reads share its state.
  auto response = probeproto::ReadMessage(ctx, *conn, reader);
  if (!response) return Wrap("read response", response.error());
  const std::string type = probeproto::MessageType(*response);
  if (type == probeproto::kTypeRejected) {
    auto rejected = probeproto::DecodeRejected(*response);
    // A rejection that cannot be decoded still fails, with an empty reason.
    return Fail("rejected: {}", rejected ? rejected->Reason : "");
  }
  auto accepted = probeproto::DecodeAccepted(*response);
  if (!accepted || accepted->Type != probeproto::kTypeAccepted) {
    return Fail("unexpected response type: {}", Quote(type));
  }

  // Joined with brackets for an IPv6 server, so that the port stays apart from the address.
  if (accepted->ProbeUDP <= 0 || accepted->ProbeUDP > 65535) {
    return Fail("resolve probe UDP: invalid port {}", accepted->ProbeUDP);
  }
  const std::string media_address =
      net::JoinHostPort(server_host, static_cast<uint16_t>(accepted->ProbeUDP));
  if (auto check = net::SplitHostPort(media_address); !check || check->host.empty()) {
    return Fail("resolve probe UDP: missing host");
  }

  conn->SetDeadline(Clock::now() + kExchangeDeadline);
  udp->SetDeadline(Clock::now() + kUDPDeadline);

  Received received;
  net::Canceller stop_receiver(ctx);
  // The receiver starts before the first send, so an early echo is not missed.
  std::jthread receiver([&] { receive(stop_receiver.context(), *udp, received); });
  std::array<uint8_t, probeproto::kPacketSize> packet{};
  // Each packet carries its index as its sequence number. The loop sleeps between packets but not
  // after the last one, so 30 packets span 29 gaps. A done or cancelled context stops sending
  // early.
  for (int i = 0; i < kProbePackets; ++i) {
    if (ctx.Done()) break;
    probeproto::EncodePacket(packet, probeproto::kPacketProbe, static_cast<uint32_t>(i));
    (void)udp->SendTo(ctx, std::string_view(reinterpret_cast<char*>(packet.data()), packet.size()),
                      media_address);
    if (i + 1 < kProbePackets && !ctx.Sleep(kProbeInterval)) break;
  }
  ctx.Sleep(kLateGrace);
  // Cancelling and then joining ends the receiver before the counters are read.
  stop_receiver.Cancel();
  receiver.join();

  ProbeOutcome out;
  out.PublicIP = accepted->PublicIP;
  {
    std::lock_guard lock(received.mu);
    out.Echoes = received.echoes;
    out.Inbound = received.inbound;
    out.Samples = received.samples;
  }
  (void)conn->Write(ctx, probeproto::EncodeMessage(probeproto::MsgDone{.Sent = out.Sent,
                                                                       .RecvEchoes = out.Echoes,
                                                                       .RecvInbound = out.Inbound,
                                                                       .RTTSamples = out.Samples}));
  // If the results message is missing or malformed, ProbeRecv stays 0. diagnoseProbe then reports
  // outbound blocking unless it found double NAT first.
  if (auto value = probeproto::ReadMessage(ctx, *conn, reader)) {
    auto results = probeproto::DecodeResults(*value);
    if (results && results->Type == probeproto::kTypeResults) {
      out.ProbeRecv = results->RecvFromScan;
      out.ScanExtUDP = results->ScanExtUDP;
    }
  }
  return out;
}

model::Evidence buildEvidence(const std::string& name, const std::string& url,
                              const ProbeOutcome& o) {
  // The same NAT classification is computed again in diagnoseProbe, from the same two fields, so
  // both agree.
  const NATClassification nat = detectNATType(o.PublicIP, o.ScanExtUDP);
  model::Evidence e{
      {"probe", name},
      {"probe_url", url},
      {"public_ip", o.PublicIP},
      {"scanner_ext_udp", o.ScanExtUDP},
      {"outbound_sent", o.Sent},
      {"outbound_recv", o.Echoes},
      {"inbound_recv", o.Inbound},
      {"probe_recv", o.ProbeRecv},
      {"outbound_loss_pct", round1(lossPct(o.Sent, o.Echoes))},
      {"inbound_loss_pct", round1(lossPct(o.Sent, o.Inbound))},
      {"rtt_mean_ms", round1(mean(o.Samples))},
      {"nat_type", nat.type},
      {"behind_nat", nat.behind_nat},
  };
  if (!o.Samples.empty()) {
    const double m = mean(o.Samples);
    double deviation = 0;
    for (double v : o.Samples) deviation += std::abs(v - m);
    // Jitter is the mean absolute deviation from the mean. Samples of 10, 12 and 20 ms have a mean
    // of 14 and deviations of 4, 2 and 6, giving 4.0. With no samples the key is absent.
    e["rtt_jitter_ms"] = round1(deviation / static_cast<double>(o.Samples.size()));
  }
  // The two NAT types exclude each other, so at most one nat_risk text is set.
  if (nat.type == "double_nat") e["nat_risk"] = kDoubleNATRisk;
  if (nat.type == "symmetric_nat") e["nat_risk"] = kSymmetricNATRisk;
  return e;
}

// The rows are checked in order and the first match wins. Double NAT therefore decides the verdict
// whatever the packet counts are.
ProbeVerdict diagnoseProbe(const std::string& name, const ProbeOutcome& o) {
  const double out_loss = lossPct(o.Sent, o.Echoes);
  const double in_loss = lossPct(o.Sent, o.Inbound);
  const double rtt = mean(o.Samples);
  const NATClassification nat = detectNATType(o.PublicIP, o.ScanExtUDP);

  ProbeVerdict v;
  v.Evidence = {
      {"one_way_audio_test", true},
      {"outbound_loss_pct", round1(out_loss)},
      {"inbound_loss_pct", round1(in_loss)},
      {"rtt_mean_ms", round1(rtt)},
      {"nat_type", nat.type},
      {"behind_nat", nat.behind_nat},
  };
  // Each row fills the status, summary, tags and four evidence keys in one call, so no row can
  // leave one of them unset.
  auto set = [&](const char* status, std::string summary, bool risk, std::string direction,
                 const char* segment, std::string proof, std::vector<std::string> tags) {
    v.Status = status;
    v.Summary = std::move(summary);
    v.Tags = std::move(tags);
    v.Evidence["one_way_audio_risk"] = risk;
    v.Evidence["media_direction"] = std::move(direction);
    v.Evidence["likely_failing_segment"] = segment;
    v.Evidence["proof"] = std::move(proof);
  };
  // The direction with more loss is named. Equal loss names both directions.
  auto byComparison = [&] {
    if (in_loss > out_loss) return "cloud_to_customer";
    if (out_loss > in_loss) return "customer_to_cloud";
    return "both_directions";
  };

  if (nat.type == "double_nat") {
    set(model::status::kFail,
        fmt::format("[{}] DOUBLE NAT detected — public IP {} is private, RTP media will not "
                    "return to phones",
                    name, Quote(o.PublicIP)),
        true, "cloud_to_customer",
        "double NAT between customer router and ISP modem — RTP return path is broken",
        fmt::format("The VPS probe observed {} as the scanner's public IP, which is a private "
                    "(RFC1918) address. Traffic is being NATted twice: once by the customer "
                    "router and again by the ISP modem.",
                    Quote(o.PublicIP)),
        {"one_way_audio", "double_nat", "nat", "rtp"});
    v.Remediation =
        "Put the ISP modem in bridge/passthrough mode so only the customer router performs NAT. "
        "BV phones cannot receive audio through double NAT without Starbridge working correctly. "
        "Confirm TCP 2160 reaches all cproxy IPs.";
    v.FollowUp =
        "After removing double NAT, re-run Corvane to confirm the nat_type changes to 'nat' and "
        "inbound UDP is no longer blocked.";
  } else if (o.ProbeRecv == 0) {
    set(model::status::kFail,
        fmt::format("[{}] outbound RTP/UDP is blocked before the cloud probe (probe received "
                    "0/{})",
                    name, o.Sent),
        true, "customer_to_cloud",
        "customer firewall/NAT, ISP modem, or upstream ISP path before the cloud probe",
        "The scanner sent UDP media probes, but the remote probe did not receive them.",
        {"one_way_audio", "rtp", "udp_blocked", "outbound_media"});
    v.Remediation = fmt::format(
        "Allow outbound UDP media from the voice LAN through the firewall and ISP modem. For "
        "BV/Reridev phones, permit RTP/SRTP UDP 10000-65000 to {} and disable SIP ALG/SIP "
        "helpers.",
        model::kProviderBlock);
    v.FollowUp =
        "Check the customer firewall first, then the ISP modem/edge device if the firewall "
        "policy is already open.";
  } else if (o.Echoes == 0) {
    set(model::status::kFail,
        fmt::format("[{}] return RTP/UDP is blocked after reaching the cloud probe (return "
                    "received 0/{})",
                    name, o.Sent),
        true, "cloud_to_customer", "customer firewall/NAT or ISP modem return path",
        "The remote probe received scanner UDP packets, but none of the UDP replies returned to "
        "the scanner.",
        {"one_way_audio", "rtp", "udp_return_blocked", "inbound_media"});
    v.Remediation =
        "Fix the customer edge return path: allow stateful inbound UDP replies for voice media, "
        "remove strict UDP filtering, disable SIP ALG/SIP helpers, and check for double NAT "
        "between the firewall and ISP modem.";
    v.FollowUp =
        "If a firewall and ISP modem are both present, inspect NAT/session tables on both; this "
        "single-vantage test proves the return path fails but cannot name which box dropped it "
        "without device data.";
  } else if (o.Inbound == 0) {
    set(model::status::kFail,
        fmt::format("[{}] inbound RTP/UDP media path is blocked (inbound received 0/{}, echo "
                    "loss {:.0f}%)",
                    name, o.Sent, out_loss),
        true, "cloud_to_customer",
        "customer firewall/NAT or ISP modem blocking probe-initiated media packets",
        "UDP echo replies returned, but independent inbound media probes from the same remote "
        "probe did not.",
        {"one_way_audio", "rtp", "udp_inbound_blocked", "inbound_media"});
    v.Remediation =
        "Permit stateful UDP media return traffic on the firewall and ISP modem. Disable SIP "
        "ALG/SIP transformations and remove endpoint-independent UDP restrictions for the voice "
        "VLAN.";
    v.FollowUp =
        "If phones sit behind a firewall plus ISP gateway, check for double NAT or UDP "
        "timeout/filtering on the upstream modem.";
  } else if (in_loss > 20 || out_loss > 20) {
    set(model::status::kWarn,
        fmt::format("[{}] high UDP loss: out {:.0f}%, in {:.0f}%, RTT {:.0f}ms", name, out_loss,
                    in_loss, rtt),
        true, byComparison(), "lossy firewall, ISP modem, WAN, or cloud path",
        "Bidirectional UDP media probes completed, but loss exceeded the VoIP failure threshold.",
        {"one_way_audio", "rtp", "udp_loss"});
    v.Remediation =
        "Check WAN congestion, interface errors, firewall UDP inspection, ISP modem health, and "
        "QoS for the voice VLAN.";
    v.FollowUp =
        "Compare this scan with firewall/interface counters and the dashboard topology to decide "
        "whether loss starts on the LAN edge, ISP modem, or cloud path.";
  } else if (in_loss > 5 || out_loss > 5) {
    set(model::status::kWarn,
        fmt::format("[{}] elevated UDP loss: out {:.0f}%, in {:.0f}%, RTT {:.0f}ms", name, out_loss,
                    in_loss, rtt),
        true, byComparison(), "degraded firewall, ISP modem, WAN, or cloud path",
        "Bidirectional UDP media probes completed with elevated packet loss.",
        {"one_way_audio", "rtp", "udp_loss"});
    v.Remediation =
        "Review QoS, WAN utilization, firewall inspection, and ISP modem statistics for "
        "intermittent RTP drops.";
    v.FollowUp =
        "Re-run after reducing WAN load or bypassing suspect UDP inspection to confirm the "
        "failing segment.";
  } else {
    set(model::status::kPass,
        fmt::format("[{}] UDP OK: out loss {:.0f}%, in loss {:.0f}%, RTT {:.0f}ms", name, out_loss,
                    in_loss, rtt),
        false, "bidirectional_ok", "none_observed",
        "The scanner and remote probe exchanged UDP media probes in both directions.",
        {"rtp", "udp_bidirectional_ok"});
  }
  return v;
}

model::Result runVPSProbe(const net::Context& ctx, const std::string& name, const std::string& url,
                          const std::string& token) {
  model::Result r = serverBase();
  r.Target = url;
  r.TargetLabel = name;
  r.StartedAt = model::Now();
  auto outcome = executeProbe(ctx, url, token);
  // The duration covers only the exchange, not the diagnosis that follows.
  r.CompletedAt = model::Now();
  r.DurationMS = model::MillisecondsBetween(r.StartedAt, r.CompletedAt);
  // An exchange error yields status error with just two evidence keys, and diagnoseProbe is never
  // called.
  if (!outcome) {
    r.Status = model::status::kError;
    r.Summary = fmt::format("[{}] probe failed: {}", name, outcome.error().message);
    r.Evidence = {{"probe", name}, {"error", outcome.error().message}};
    return r;
  }
  r.Evidence = buildEvidence(name, url, *outcome);
  ProbeVerdict v = diagnoseProbe(name, *outcome);
  r.Status = v.Status;
  r.Summary = v.Summary;
  r.Remediation = v.Remediation;
  r.FollowUp = v.FollowUp;
  // Verdict tags follow the base tags from serverBase.
  r.Tags.insert(r.Tags.end(), v.Tags.begin(), v.Tags.end());
  // Verdict evidence is applied last, so any key it shares with buildEvidence takes the verdict's
  // value.
  for (auto& [key, value] : v.Evidence) r.Evidence[key] = value;
  return r;
}

std::vector<model::Result> VPSProbe::BaseResults() const { return {serverBase()}; }

std::vector<model::Result> VPSProbe::Run(const net::Context& ctx, const model::Args& args) const {
  // With no servers configured, the check reports a single skip result.
  if (args.ProbeConfigs.empty()) return {skipProbeResult()};
  std::vector<model::Result> results(args.ProbeConfigs.size());
  const auto& probes = args.ProbeConfigs;
  // Each worker writes only its own slot i, so results keep configuration order and need no lock.
  net::RunBounded(probes.size(), probes.size(), [&](size_t i) {
    // A server's own non-empty token takes precedence over the scan's token.
    const std::string& token = probes[i].Token.empty() ? args.Token : probes[i].Token;
    results[i] = runVPSProbe(ctx, probes[i].Name, probes[i].URL, token);
  });
  return results;
}

}  // namespace corvane::checks
