// What corvane-probe serves and the bounds it keeps. It faces the internet, so every read,
// session and rate has a limit; the defaults suit a small VPS serving a few technicians.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::probe {

using namespace std::chrono_literals;

struct ProbeLimits {
  /// Longest control message; hello and done are well under 1 KiB.
  size_t max_message_bytes = 4096;
  /// A control client must send its hello within this time; silent clients are dropped.
  std::chrono::milliseconds hello_timeout = 10s;
  /// Whole control session. The scanner needs 15 s for the hello and 21 s for the rest.
  std::chrono::milliseconds session_timeout = 40s;
  /// Control sessions at once, in total and from one source address.
  size_t max_sessions = 64;
  size_t max_sessions_per_source = 4;
  /// Type-2 packets per session and the fastest pace the server sends them at, whatever the
  /// hello asks; the scanner asks for 30 at 100 ms.
  int64_t max_probes = 60;
  int64_t min_interval_ms = 20;
  int64_t max_interval_ms = 1000;
  /// Echoes of type-1 packets per session (the scanner sends 30).
  int64_t max_echoes_per_session = 120;
  /// How long the type-2 sender waits for the scanner's first type-1 packet.
  std::chrono::milliseconds first_packet_wait = 8s;

  /// TCP hold connections (port 2160), in total and from one source; how long one is held at
  /// most, how long it may stay silent (the scanner writes every 10 s) and how many bytes it
  /// may send in all.
  size_t max_holds = 256;
  size_t max_holds_per_source = 8;
  std::chrono::milliseconds hold_max = 120s;
  std::chrono::milliseconds hold_idle = 30s;
  size_t hold_max_bytes = 1024;

  /// UDP echo rate per source address (token bucket: burst, then a steady rate) and for all
  /// sources together. One media test sends 30 datagrams in 0.6 s and the MTU test at most 12.
  double echo_burst_per_source = 100;
  double echo_rate_per_source = 100;  // datagrams per second
  double echo_rate_total = 5000;      // datagrams per second, burst the same
  /// Source addresses tracked at once; beyond it, new sources are refused until old ones age.
  size_t max_tracked_sources = 4096;

  /// SIP mirror: OPTIONS answered per source address (burst, then a steady rate) and for all
  /// sources together. A scan sends a few requests per probe; a SIP client retransmits at most
  /// about ten times per transaction.
  double sip_burst_per_source = 20;
  double sip_rate_per_source = 5;  // requests per second
  double sip_rate_total = 200;     // requests per second, burst the same
  /// SIP over TCP: connections at once, in total and from one source, and how long one may
  /// take to deliver its request (one request per connection).
  size_t max_sip_connections = 64;
  size_t max_sip_connections_per_source = 4;
  std::chrono::milliseconds sip_request_timeout = 5s;
};

struct ProbeOptions {
  std::string listen_host = "0.0.0.0";
  std::string token;  // secret: never logged
  uint16_t control_port = 7090;
  uint16_t media_port = 7091;    // echoes type-1 packets
  uint16_t inbound_port = 7092;  // sends type-2 packets, so they are not replies to anything
  uint16_t echo_port = 40000;
  uint16_t echo_rtp_port = 50000;
  uint16_t hold_port = 2160;
  uint16_t sip_port = 5060;  // the SIP mirror, UDP and TCP
  ProbeLimits limits;
};

}  // namespace corvane::probe
