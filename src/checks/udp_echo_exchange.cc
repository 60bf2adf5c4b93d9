/*
 * Measures a UDP path to an echo server. The address is resolved to its first IP. A connected
 * socket then sends kEchoPackets datagrams kEchoInterval apart, each tagged with a random token
 * and a sequence number. Meanwhile a receiver thread records matching echoes with their arrival
 * times until the collect window ends. buildUDPMediaEvidence turns the counts and samples into
 * loss, mean round-trip and jitter figures. quickUDPEchoCheck is a short yes/no version of the
 * exchange, and fetchMediaProbePublicIP asks HTTP services for the public address.
 */
#include "checks/udp_echo_exchange.h"

#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include "checks/report_slot.h"
#include "model/rounding.h"
#include "net/address.h"
#include "net/http_client.h"
#include "net/random.h"
#include "net/resolver.h"
#include "net/udp.h"
#include "probeproto/echo_datagram.h"

namespace corvane::checks {
namespace {

using namespace std::chrono_literals;
using net::Clock;

// Enough for every echo of a burst twice over; later ones are dropped.
constexpr size_t kEchoQueue = 60;
constexpr size_t kEchoReadBytes = 256;
constexpr auto kPublicIPTimeout = 5s;
constexpr size_t kPublicIPBodyBytes = 64;

// One accepted echo, before duplicates are removed: its sequence number and arrival time.
struct Echo {
  int64_t seq = 0;
  Clock::time_point at;
};

std::string_view trimmed(std::string_view s) {
  const char* blanks = " \t\r\n\v\f";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// Keeps only the first looked-up address; an empty lookup is an error rather than an empty string.
Expected<std::string> resolveUDPAddress(const net::Context& ctx, const std::string& address) {
  auto hp = net::SplitHostPort(address);
  if (!hp) return Wrap("resolve " + address, hp.error());
  auto ips = net::LookupHost(ctx, hp->host);
  if (!ips) return Wrap("resolve " + address, ips.error());
  if (ips->empty()) return Fail("resolve {}: no address", address);
  return net::JoinHostPort(ips->front(), hp->port);
}

Expected<EchoExchange> execUDPMediaProbe(const net::Context& ctx, const std::string& address,
                                         net::Clock::duration collect) {
  auto resolved = resolveUDPAddress(ctx, address);
  if (!resolved) return std::unexpected(resolved.error());
  auto socket = net::UdpSocket::Connect(ctx, *resolved);
  if (!socket) return Wrap("dial " + address, socket.error());
  const std::string token = net::CryptoRandomHex(16);

  // Held around each write of sent_at and around the final read; queue is touched only by the
  // receiver until that thread has been joined.
  std::mutex mu;
  // A zero entry means the datagram was never sent, so an echo for that sequence still counts as
  // received but gives no sample.
  std::array<Clock::time_point, kEchoPackets> sent_at{};  // zero until sent
  std::vector<Echo> queue;
  queue.reserve(kEchoQueue);

  // The window starts before the first send, so the burst's own time is part of collect.
  const auto end = Clock::now() + collect;
  // The receiver ends when this context does: at `end`, or earlier with the caller's.
  const net::Context receive_ctx = ctx.WithDeadline(end);
  std::jthread receiver([&] {
    std::array<char, kEchoReadBytes> buf{};
    for (;;) {
      auto n = socket->Receive(receive_ctx, buf);
      if (!n) {
        if (receive_ctx.Done()) return;
        continue;  // e.g. an ICMP error for one datagram: keep listening until the end
      }
      const Clock::time_point at = Clock::now();
      auto fields = probeproto::ParseEchoDatagram(std::string_view(buf.data(), *n));
      if (!fields || fields->token != token) continue;
      // Echoes beyond the cap are dropped and later show up as lost.
      if (queue.size() < kEchoQueue) queue.push_back({fields->seq, at});
    }
  });

  // Stops early when the caller's context ends, but sent is still reported as kEchoPackets.
  for (int i = 0; i < kEchoPackets; ++i) {
    if (ctx.Done()) break;
    const std::string datagram = probeproto::FormatEchoDatagram(token, i);
    {
      std::lock_guard lock(mu);
      sent_at[i] = Clock::now();
    }
    // A send error is ignored; that datagram gets no echo and counts as lost.
    socket->SetWriteDeadline(Clock::now() + 1s);
    (void)socket->Send(ctx, datagram);
    if (i + 1 < kEchoPackets && !ctx.Sleep(kEchoInterval)) break;
  }
  receive_ctx.Sleep(end - Clock::now());  // the whole window, or until the caller's context ends
  receiver.join();

  EchoExchange out{.sent = kEchoPackets};
  // Duplicate echoes count once, and sequence numbers outside 0 to kEchoPackets-1 are ignored.
  std::array<bool, kEchoPackets> seen{};
  std::lock_guard lock(mu);
  for (const Echo& e : queue) {
    if (e.seq < 0 || e.seq >= kEchoPackets || seen[e.seq]) continue;
    seen[e.seq] = true;
    ++out.received;
    if (sent_at[e.seq] == Clock::time_point{}) continue;
    // Truncated to whole milliseconds: a datagram sent at t and echoed at t+12.7 ms gives 12, and
    // a negative span adds no sample.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(e.at - sent_at[e.seq]);
    if (ms.count() >= 0) out.samples.push_back(static_cast<double>(ms.count()));
  }
  return out;
}

// Returns true once one echo with this call's token arrives. It sends five datagrams and then
// waits at most two seconds; the listener itself ends three seconds after it starts.
bool quickUDPEchoCheck(const net::Context& ctx, const std::string& address) {
  if (address.empty()) return false;
  auto resolved = resolveUDPAddress(ctx, address);
  if (!resolved) return false;
  auto socket = net::UdpSocket::Connect(ctx, *resolved);
  if (!socket) return false;
  const auto deadline = Clock::now() + 3s;
  const std::string token = net::CryptoRandomHex(16);
  auto report = std::make_shared<ReportSlot<bool>>();
  // Derived from ctx, so the caller's cancellation also ends the listener. listener is declared
  // after stop, socket and report, so its join on destruction runs while those still exist.
  net::Canceller stop(ctx);
  const net::Context listen_ctx = stop.context().WithDeadline(deadline);
  std::jthread listener([&] {
    std::array<char, kEchoReadBytes> buf{};
    for (;;) {
      auto n = socket->Receive(listen_ctx, buf);
      if (!n) {
        report->Put(false);
        return;
      }
      auto fields = probeproto::ParseEchoDatagram(std::string_view(buf.data(), *n));
      if (fields && fields->token == token) {
        report->Put(true);
        return;
      }
    }
  });
  for (int i = 0; i < 5; ++i) {
    socket->SetWriteDeadline(Clock::now() + 1s);
    (void)socket->Send(ctx, probeproto::FormatEchoDatagram(token, i));
    if (i < 4 && !ctx.Sleep(kEchoInterval)) break;
  }
  const bool answer = report->WaitFor(2s).value_or(false);
  stop.Cancel();  // a later answer is not used
  return answer;
}

// Tries the URLs in order within one five-second budget shared by all of them. Returns the first
// 200 answer whose first 64 bytes, trimmed, form an IP literal, or an empty string if none does.
std::string fetchMediaProbePublicIP(const net::Context& ctx,
                                    const std::vector<std::string>& services) {
  const net::Context limited = ctx.WithTimeout(kPublicIPTimeout);
  net::HttpClient client;
  for (const std::string& url : services) {
    if (limited.Done()) break;
    net::HttpRequest request{.method = "GET",
                             .url = url,
                             .timeout = kPublicIPTimeout,
                             .follow_redirects = true,
                             .max_body_bytes = 4096};
    auto response = client.Do(limited, request);
    if (!response || response->status != 200) continue;
    const std::string_view body = std::string_view(response->body).substr(0, kPublicIPBodyBytes);
    const std::string_view ip = trimmed(body);
    if (!ip.empty() && net::IsIPLiteral(ip)) return std::string(ip);
  }
  return "";
}

// lost is clamped at zero. With 50 sent and 47 received, lost is 3 and loss_pct is 6.0. Samples
// 10, 20 and 30 give rtt_mean_ms 20.0 and a jitter, the mean absolute deviation, of (10+0+10)/3 =
// 6.7. loss_pct is omitted when nothing was sent, and both RTT keys are omitted without samples.
model::Evidence buildUDPMediaEvidence(const std::string& address, int64_t sent, int64_t received,
                                      const std::vector<double>& samples,
                                      const std::string& public_ip) {
  const int64_t lost = std::max<int64_t>(0, sent - received);
  model::Evidence e{
      {"target", address},    {"packets_sent", sent},   {"packets_received", received},
      {"packets_lost", lost}, {"public_ip", public_ip},
  };
  if (sent > 0) {
    e["loss_pct"] = model::RoundHalfAwayFromZero(
        100.0 * static_cast<double>(lost) / static_cast<double>(sent), 1);
  }
  if (!samples.empty()) {
    double sum = 0;
    for (double v : samples) sum += v;
    const double mean = sum / static_cast<double>(samples.size());
    double deviation = 0;
    for (double v : samples) deviation += std::abs(v - mean);
    e["rtt_mean_ms"] = model::RoundHalfAwayFromZero(mean, 1);
    e["rtt_jitter_ms"] =
        model::RoundHalfAwayFromZero(deviation / static_cast<double>(samples.size()), 1);
  }
  return e;
}

}  // namespace corvane::checks
