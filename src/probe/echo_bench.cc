// corvane-probe's UDP echo on loopback: the cost of one echo round trip, and throughput with a
// window of datagrams in flight. The rate limits are lifted so that the echo path itself is
// measured, not the limiter's refusals.
#include <benchmark/benchmark.h>

#include <sstream>

#include "net/random.h"
#include "net/udp.h"
#include "probe/service.h"
#include "probeproto/echo_datagram.h"

namespace corvane::probe {
namespace {

using namespace std::chrono_literals;

struct Fixture {
  std::ostringstream log_text;
  log::DiagLog log{log_text};
  std::unique_ptr<ProbeService> service;
  net::UdpSocket client;

  Fixture() {
    ProbeOptions o;
    o.listen_host = "127.0.0.1";
    o.token = "bench";
    o.control_port = o.media_port = o.inbound_port = o.echo_port = o.echo_rtp_port = o.hold_port =
        0;
    o.limits.echo_burst_per_source = o.limits.echo_rate_per_source = o.limits.echo_rate_total =
        1e12;
    service = std::move(*ProbeService::Start(o, log));
    client = std::move(*net::UdpSocket::Connect(
        net::Context(), "127.0.0.1:" + std::to_string(service->BoundPorts().echo)));
  }
};

void BM_EchoRoundTrip(benchmark::State& state) {
  Fixture f;
  const std::string datagram = probeproto::FormatEchoDatagram(net::CryptoRandomHex(16), 7);
  std::array<char, 256> buf{};
  const net::Context ctx;
  for (auto _ : state) {
    (void)f.client.Send(ctx, datagram);
    f.client.SetReadDeadline(net::Clock::now() + 1s);
    if (!f.client.Receive(ctx, buf)) state.SkipWithError("echo lost");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(datagram.size()));
}
BENCHMARK(BM_EchoRoundTrip)->UseRealTime();

// A window of datagrams sent, then their echoes read: echoes per second when the responder is
// kept busy.
void BM_EchoThroughput(benchmark::State& state) {
  Fixture f;
  const int window = static_cast<int>(state.range(0));
  const std::string datagram = probeproto::FormatEchoDatagram(net::CryptoRandomHex(16), 7);
  std::array<char, 256> buf{};
  const net::Context ctx;
  int64_t echoed = 0;
  for (auto _ : state) {
    for (int i = 0; i < window; ++i) (void)f.client.Send(ctx, datagram);
    for (int i = 0; i < window; ++i) {
      f.client.SetReadDeadline(net::Clock::now() + 200ms);
      if (f.client.Receive(ctx, buf)) ++echoed;
    }
  }
  state.SetItemsProcessed(echoed);
  state.counters["lost"] = static_cast<double>(state.iterations() * window - echoed);
}
BENCHMARK(BM_EchoThroughput)->Arg(32)->Arg(128)->UseRealTime();

}  // namespace
}  // namespace corvane::probe
