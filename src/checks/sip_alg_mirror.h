// "sip_alg_mirror": the SIP OPTIONS request of sip_options, sent over UDP and over TCP to the
// SIP mirror of each configured corvane-probe, which answers with the request's top Via,
// Contact and From as they reached it and the address they came from. A SIP ALG that
// rewrites those headers on the way out and restores the answer's Via on the way in is
// invisible to sip_options; here the rewritten values come back in the answer's body.
//
// Per probe server, a TCP result and then a UDP result:
//   - a Via, Contact or From host that arrived other than it was written: "fail", VERIFIED (a
//     confirmed SIP ALG on that transport);
//   - the headers arrived unchanged: "pass"; when the request came from another address than
//     the one written, the site is behind NAT without a SIP ALG, and the summary says so;
//   - no answer (silence, a refused or failed connection): "warn", INFERRED, with a limitation;
//   - the mirror's address cannot be resolved, a socket not opened, the request not sent, or
//     the answer is not a mirror's: "error".
// With no probe server configured the check reports one "skip".
//
// Evidence keys (every result that has evidence):
//   "probe" (string)             the probe server's name
//   "mirror" (string)            host and port the request went to
//   "protocol" (string)          "udp" or "tcp"
// When the mirror answered:
//   "sent_host" (string)         the local address the request carried in Via, Contact, From
//   "received_via" (string)      the top Via as the mirror received it
//   "received_contact" (string)  the Contact as received ("" when it had none)
//   "received_from" (string)     the From as received
//   "received_via_host", "received_contact_host", "received_from_host" (string)
//                                the hosts in those values
//   "source_address" (string)    the address and port the mirror saw the request come from
//   "alg_detected" (bool)        a Via, Contact or From host differed from "sent_host"
//   "rewritten_headers" (list of strings)  those that differed, of "Via", "Contact", "From"
//   "nat_detected" (bool)        the source host differed from "sent_host"
// When it did not: "no_response" (bool, true) and "timeout_ms" (integer) on UDP; "error"
// (string) on a failed connection, socket, send or read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checks/sip.h"
#include "engine/check.h"
#include "model/result.h"
#include "net/context.h"

namespace corvane::checks {

/// The mirror's port on the probe host (corvane-probe's default), and the waits of sip_options:
/// UDP waits `timeouts.udp` for an answer, resending the request after 0.5, 1.5 and 3.5 s as a
/// SIP client does; TCP connects within `timeouts.connect` and exchanges within
/// `timeouts.exchange`.
struct SIPMirrorOptions {
  uint16_t port = 5060;
  SIPTimeouts timeouts;
};

/// The TCP and the UDP result for one probe server (`url` is its configured address, host and
/// optional control port; the mirror is on the same host).
std::vector<model::Result> sipALGMirrorResults(const net::Context& ctx, const std::string& name,
                                               const std::string& url,
                                               const SIPMirrorOptions& options = {});

class SIPALGMirror final : public engine::Check {
 public:
  static constexpr std::string_view kID = "sip_alg_mirror";
  static constexpr std::string_view kName = "SIP ALG Mirror Test";
  std::string ID() const override { return std::string(kID); }
  std::string Name() const override { return std::string(kName); }
  std::vector<model::Result> BaseResults() const override;
  std::vector<model::Result> Run(const net::Context& ctx, const model::Args& args) const override;
};

}  // namespace corvane::checks
