// The SIP mirror: corvane-probe answers a SIP OPTIONS request with what it saw arrive, so the
// scanner can compare the headers it wrote with the headers that reached the internet. A SIP
// ALG that rewrites the request on the way out usually rewrites the answer's headers back on
// the way in, which hides it from a check that only reads the answer's headers; the values in
// the answer's body are out of its reach.
//
// Answer: "SIP/2.0 200 OK" with the request's top Via, Call-ID and CSeq in compact form where
// SIP has one ("v:", "i:", "l:"), and a body of four "key=value" lines, each ended by CR LF:
//   via=<the top Via header's value as received>
//   contact=<the Contact header's value as received>
//   from=<the From header's value as received>
//   source=<the address and port the request came from>
// The body has no Content-Type: it is not SDP, so no ALG rewrites it, and its keys are no SIP
// header names, so no header search of an ALG finds them.
//
// The answer is never larger than the request, so a source address spoofed by a third party
// gets no more bytes than the spoofer sent; a request whose answer would be larger is not
// answered. Requests other than OPTIONS are never answered.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace corvane::probeproto {

/// Largest request the mirror reads (one datagram, or the header section on TCP). A real
/// OPTIONS request is under 500 bytes.
inline constexpr size_t kMaxSIPMirrorRequest = 4096;

/// The headers of an OPTIONS request that the mirror copies; views into the request. The
/// values are the whole header values as received, without the name, the colon and
/// surrounding white space.
struct SIPMirrorRequest {
  std::string_view via;  // the first Via header
  std::string_view contact;
  std::string_view from;
  std::string_view call_id;
  std::string_view cseq;
};

/// Reads `message` as an OPTIONS request: request line "OPTIONS <uri> SIP/2.0", then header
/// lines (full or compact names, any case) up to an empty line. nullopt when it is anything
/// else: another method or a response, larger than kMaxSIPMirrorRequest, no empty line ending
/// the headers, a line with a bare CR or without a colon, a CSeq whose method is not OPTIONS,
/// or no Via, From, Call-ID or CSeq. Contact may be absent (the answer then says so with an
/// empty value).
std::optional<SIPMirrorRequest> ParseSIPMirrorRequest(std::string_view message);

/// The 200 OK for `request`, which came from `source` ("ip:port") and was `request_size`
/// bytes long; empty when the answer would be larger than that.
std::string FormatSIPMirrorAnswer(const SIPMirrorRequest& request, std::string_view source,
                                  size_t request_size);

/// The length of the SIP message at the start of `text` (its header section and the body that
/// its Content-Length announces, 0 without one), once the header section is complete; nullopt
/// before. A reader of a stream stops there.
std::optional<size_t> SIPMessageLength(std::string_view text);

/// What the mirror reports, read from its answer.
struct SIPMirrorObservation {
  std::string call_id;  // the answer's Call-ID header
  std::string via;
  std::string contact;
  std::string from;
  std::string source;
};

/// Reads a mirror's answer. Errors: "unexpected answer: %q" (the first line, when it is not a
/// "SIP/2.0 200" status line), "no end of headers", "not a mirror answer: no %s" (a missing
/// Call-ID header or body key).
Expected<SIPMirrorObservation> ParseSIPMirrorAnswer(std::string_view answer);

}  // namespace corvane::probeproto
