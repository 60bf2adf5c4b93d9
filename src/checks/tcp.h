// TCP port reachability: one connect per SIP or TCP target of the template, and the connect
// routine the other reachability and latency probes share.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/check.h"
#include "model/result.h"
#include "model/target.h"
#include "net/context.h"

namespace corvane::checks {

/// The connect time-out of every reachability probe: long enough for a slow path across the
/// Internet and a retransmitted SYN (the first retry comes after one second), short enough that
/// a template full of blocked endpoints still finishes in reasonable time.
inline constexpr std::chrono::seconds kDialTimeout{5};

struct DialOutcome {
  int64_t elapsed_ms = 0;  // wall time of the attempt, truncated, on failure as on success
  std::optional<Error> error;
};

/// Opens a TCP connection to `address` ("host:port") and closes it at once. The context can
/// only end the attempt earlier than `timeout`. The error text is the platform's, for example
/// "connect 127.0.0.1:9: Connection refused".
DialOutcome dialTCP(const net::Context& ctx, const std::string& address,
                    net::Clock::duration timeout = kDialTimeout);

/// "%s:%d" of the target's host (as configured, no brackets added) and port.
std::string hostPort(const model::Target& target);

/// Probes one target and returns its "tcp_port" result (pass with "latency_ms", or fail with
/// the connect error). Severity "critical" for a required target, else "high".
model::Result tcpResult(const net::Context& ctx, const model::Target& target,
                        net::Clock::duration dial_timeout = kDialTimeout);

/// "tcp_port": every target whose protocol is exactly "sip" or "tcp", one after another, in
/// target order. Other targets give no result.
class TCPPort final : public engine::Check {
 public:
  static constexpr std::string_view kID = "tcp_port";
  static constexpr std::string_view kName = "TCP Port Reachability";
  std::string ID() const override { return std::string(kID); }
  std::string Name() const override { return std::string(kName); }
  std::vector<model::Result> BaseResults() const override;
  std::vector<model::Result> Run(const net::Context& ctx, const model::Args& args) const override;
};

}  // namespace corvane::checks
