// "sip_options": SIP OPTIONS to every SIP target over TCP and over UDP, and SIP ALG detection.
//
// The request's Via carries the local address of the socket that sends it; a SIP server copies
// Via into its answer unchanged, so a different host in the answer's top Via means something
// on the path rewrote it. Over UDP, where SIP ALGs act, that is a confirmed ALG ("fail"); over
// TCP only a suspicion ("warn"), because a TCP-terminating proxy may also rewrite it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "engine/check.h"
#include "model/result.h"
#include "model/target.h"
#include "net/context.h"

namespace corvane::checks {

/// TCP: the connect may take 10 s (a retransmitted SYN across a slow path), then the request
/// and the answer together another 10 s, so a target costs at most about 20 s over TCP. UDP
/// waits 5 s for one answer: a server that answers at all does so within a round trip, and
/// nothing is retransmitted.
struct SIPTimeouts {
  net::Clock::duration connect = std::chrono::seconds(10);
  net::Clock::duration exchange = std::chrono::seconds(10);
  net::Clock::duration udp = std::chrono::seconds(5);
};

/// The TCP probe of one target: "fail" when the connect fails, "error" when the request
/// cannot be written or the answer cannot be read or parsed, else graded from the answer.
model::Result sipOptionsResult(const net::Context& ctx, const model::Target& target,
                               const SIPTimeouts& timeouts = {});

/// The UDP probe of one target: "error" when the name cannot be resolved, the socket opened or
/// the request sent, or the answer cannot be parsed; "warn" when no answer came within
/// `timeouts.udp`; else graded from the answer. The context can only shorten the wait.
model::Result udpSIPOptionsResult(const net::Context& ctx, const model::Target& target,
                                  const SIPTimeouts& timeouts = {});

/// Every target whose protocol is exactly "sip", one after another: its TCP result, then its
/// UDP result.
std::vector<model::Result> sipOptionsResults(const net::Context& ctx, const model::Args& args,
                                             const SIPTimeouts& timeouts);

class SIPOptions final : public engine::Check {
 public:
  static constexpr std::string_view kID = "sip_options";
  static constexpr std::string_view kName = "SIP OPTIONS Probe";
  std::string ID() const override { return std::string(kID); }
  std::string Name() const override { return std::string(kName); }
  std::vector<model::Result> BaseResults() const override;
  std::vector<model::Result> Run(const net::Context& ctx, const model::Args& args) const override;
};

}  // namespace corvane::checks
