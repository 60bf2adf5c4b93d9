// corvane-probe's service: the probe server (TCP control port and UDP media ports) and the
// echo responder (two UDP echo ports and the TCP hold port), all in one process.
//
// Probe server: a control client sends a hello with the token; the server answers accepted
// (the client's address as seen here and the media port) or rejected with a reason ("bad
// token", "unsupported version", "expected hello", "server busy"). Type-1 media packets from
// the client's address are echoed unchanged from the media port. Once the first one has
// arrived, the server sends its own type-2 packets to the address it came from, from a second
// port, so that they are new flows and not replies. On done it answers with results.
//
// Hardening: datagrams are answered only in the expected formats and never with more bytes
// than they carried; media packets only for a source address that holds an accepted control
// session; echo rates are limited per source and in total; every read, message, session and
// connection count is bounded (ProbeLimits). One key=value log line per session.
//
// SIP mirror (UDP and TCP, port 5060 by default): an OPTIONS request is answered with 200 OK
// carrying in its body the request's top Via, Contact and From as they arrived and the address
// it came from (probeproto/sip_mirror.h). Nothing else is answered, forwarded or registered;
// an answer is never larger than its request, and requests are rate-limited per source.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/error.h"
#include "log/diag_log.h"
#include "probe/options.h"

namespace corvane::probe {

/// Counters for the stop line of the log and for tests.
struct ServiceCounters {
  std::atomic<int64_t> echo_in_bytes{0};
  std::atomic<int64_t> echo_out_bytes{0};
  std::atomic<int64_t> echo_dropped{0};
  std::atomic<int64_t> media_in_bytes{0};
  std::atomic<int64_t> media_out_bytes{0};
  std::atomic<int64_t> media_dropped{0};
  std::atomic<int64_t> refused_connections{0};
  std::atomic<int64_t> sip_in_bytes{0};
  std::atomic<int64_t> sip_out_bytes{0};
  std::atomic<int64_t> sip_dropped{0};
};

class ProbeService {
 public:
  /// Binds every port first (an error names the port: "listen udp 0.0.0.0:40000: Address
  /// already in use"), then serves on threads of its own until Stop or destruction.
  static Expected<std::unique_ptr<ProbeService>> Start(const ProbeOptions& options,
                                                       log::DiagLog& log);
  ~ProbeService();
  ProbeService(const ProbeService&) = delete;
  ProbeService& operator=(const ProbeService&) = delete;

  /// Ends every loop and session; returns when all threads have ended (well within a second).
  void Stop();

  /// Ports actually bound (options may ask for 0).
  struct Ports {
    uint16_t control = 0, media = 0, inbound = 0, echo = 0, echo_rtp = 0, hold = 0, sip = 0;
  };
  const Ports& BoundPorts() const;
  const ServiceCounters& Counters() const;

  struct State;

 private:
  explicit ProbeService(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace corvane::probe
