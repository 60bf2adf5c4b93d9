/*
 * Builds "tcp_port" results by copying one shared base result, then filling in target, severity
 * and tags and timing a single TCP connect that is dropped at once. tcpResult handles one target.
 * Run calls it one target at a time, in order, so each blocked target can cost up to the dial
 * time-out.
 */
#include "checks/tcp.h"

#include <fmt/format.h>

#include "model/enums.h"
#include "model/time.h"
#include "net/tcp.h"

namespace corvane::checks {
namespace {

// Built once on first use, as C++ guarantees for a function-local static, and copied by every
// caller, so the fields that never vary live in one place.
const model::Result& tcpBase() {
  static const model::Result base{
      .CheckID = std::string(TCPPort::kID),
      .CheckName = std::string(TCPPort::kName),
      .Certainty = model::certainty::kVerified,
      .Mode = model::mode::kStandard,
      .Verification = model::verification::kLocal,
  };
  return base;
}

}  // namespace

std::vector<model::Result> TCPPort::BaseResults() const { return {tcpBase()}; }

DialOutcome dialTCP(const net::Context& ctx, const std::string& address,
                    net::Clock::duration timeout) {
  auto start = net::Clock::now();
  auto conn = net::ConnectTCP(ctx, address, timeout);
  DialOutcome out;
  // Measured in both outcomes, so a refusal or time-out also reports its duration; the value is
  // truncated, so 12.9 ms gives 12.
  out.elapsed_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(net::Clock::now() - start).count();
  if (!conn) out.error = conn.error();
  return out;  // the connection closes here
}

// No brackets are added, so an IPv6 host such as ::1 gives "::1:5060", which the connect rejects
// as an address error.
std::string hostPort(const model::Target& target) {
  return fmt::format("{}:{}", target.Host, target.Port);
}

model::Result tcpResult(const net::Context& ctx, const model::Target& target,
                        net::Clock::duration dial_timeout) {
  model::Result r = tcpBase();
  const std::string address = hostPort(target);
  r.Target = address;
  r.TargetLabel = target.Label;
  r.Severity = target.Required ? model::severity::kCritical : model::severity::kHigh;
  r.Tags = {"tcp"};
  // The tag "tcp" comes first, followed by the target's own tags in their order.
  r.Tags.insert(r.Tags.end(), target.Tags.begin(), target.Tags.end());

  // Wall-clock timestamps bracket the dial, while DurationMS takes the dial's own elapsed time.
  r.StartedAt = model::Now();
  DialOutcome dial = dialTCP(ctx, address, dial_timeout);
  r.CompletedAt = model::Now();
  r.DurationMS = dial.elapsed_ms;
  if (dial.error) {
    r.Status = model::status::kFail;
    r.Summary = fmt::format("{} unreachable: {}", address, dial.error->message);
    r.Evidence = {{"connected", false}, {"error", dial.error->message}};
  } else {
    r.Status = model::status::kPass;
    r.Summary = fmt::format("{} reachable in {}ms", address, dial.elapsed_ms);
    r.Evidence = {{"connected", true}, {"latency_ms", dial.elapsed_ms}};
  }
  return r;
}

std::vector<model::Result> TCPPort::Run(const net::Context& ctx, const model::Args& args) const {
  std::vector<model::Result> out;
  for (const model::Target& target : args.Targets) {
    if (target.Protocol != "sip" && target.Protocol != "tcp") continue;
    out.push_back(tcpResult(ctx, target));
  }
  return out;
}

}  // namespace corvane::checks
