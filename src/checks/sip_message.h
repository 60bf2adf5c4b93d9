// The SIP messages of the OPTIONS probe: the request it sends and the reader of the answer.
//
// The answer comes from the network, so its reader is bounded: no line longer than the
// 4096-byte read buffer, no more than kMaxSIPResponseBytes read in all, and no body read at
// all (its content is never used). A response can therefore never make the probe hold more
// than a few KiB, whatever it announces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/context.h"
#include "net/tcp.h"

namespace corvane::checks {

/// The read buffer of the response reader, and the largest UDP answer read (one datagram).
inline constexpr size_t kSIPReadBuffer = 4096;
/// The most bytes the reader takes from a TCP stream: status line and headers of a real
/// OPTIONS answer fit in well under half of this.
inline constexpr size_t kMaxSIPResponseBytes = 16384;

/// The per-request identifiers, fresh for every request so that no answer to an earlier
/// probe can be taken for the answer to this one.
struct SIPRequestIDs {
  std::string branch;   // 16 hex digits, after the "z9hG4bK" magic cookie
  std::string call_id;  // 32 hex digits
  std::string tag;      // 16 hex digits, the From tag
};

/// Fresh identifiers from the cryptographic source.
SIPRequestIDs NewSIPRequestIDs();

/// The eleven-line OPTIONS request to sip:<target_host>:<target_port> with CR LF line ends and
/// an empty line, no body. `transport` ("tcp" or "udp") is upper-cased; `local_host` and
/// `local_port` are those of the socket that carries the request and go into Via, From,
/// Call-ID and Contact.
std::string buildSIPOptions(std::string_view transport, std::string_view local_host,
                            std::string_view local_port, std::string_view target_host,
                            int64_t target_port, const SIPRequestIDs& ids);
/// As above with fresh identifiers.
std::string buildSIPOptions(std::string_view transport, std::string_view local_host,
                            std::string_view local_port, std::string_view target_host,
                            int64_t target_port);

/// What the probe takes from an answer. The body is never read.
struct SIPResponse {
  int64_t status_code = 0;
  std::string via_host;        // host of the first Via header; empty when there is none
  std::string user_agent;      // User-Agent, else Server; empty when neither
  int64_t content_length = 0;  // as announced; 0 when absent or not a number
};

/// Lines of a byte stream, each up to and including its LF, through a buffer of `buffer_size`
/// bytes, taking at most `limit` bytes from the source in all.
class SIPLineReader {
 public:
  /// Reads at least one byte into the span and returns the count, 0 at the end of the stream.
  using ReadFn = std::function<Expected<size_t>(std::span<char>)>;

  explicit SIPLineReader(ReadFn read, size_t buffer_size = kSIPReadBuffer,
                         size_t limit = kMaxSIPResponseBytes);

  /// The next line with its LF. Errors: the source's error, "EOF" when the stream ends
  /// before a LF, "line longer than <buffer_size> bytes", "response longer than <limit>
  /// bytes".
  Expected<std::string> ReadLine();

 private:
  ReadFn read_;
  std::string buffer_;  // unread bytes, never more than buffer_size_
  size_t buffer_size_;
  size_t limit_;
  size_t taken_ = 0;  // bytes taken from the source so far
};

/// Parses a status line and headers. Errors: "read status line: %w", "unexpected response:
/// %q" (the trimmed first line, when it has fewer than two fields or does not start with
/// "SIP/"), "parse status code %q: %w". A read error after the status line only ends the
/// headers.
Expected<SIPResponse> readSIPResponseFromReader(SIPLineReader& reader);

/// Reads the answer from a TCP connection under its deadlines (and the context).
Expected<SIPResponse> readSIPResponse(const net::Context& ctx, net::TcpConn& conn);

/// Parses one received datagram the same way.
Expected<SIPResponse> parseSIPResponseBytes(std::string_view datagram);

/// The host of the sent-by part of one trimmed Via line ("Via: SIP/2.0/UDP 10.0.0.5:5060;
/// branch=..." gives "10.0.0.5"). A sent-by without a port comes back whole; a line without
/// "SIP/2.0/" or without a sent-by gives "".
std::string extractSIPViaHost(std::string_view line);

}  // namespace corvane::checks
