// Reading control messages from a byte stream: consecutive JSON values, white space between
// them skipped, each bounded in size and nesting so that a peer cannot make us buffer or
// recurse without end.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/context.h"
#include "net/tcp.h"

namespace corvane::probeproto {

/// Longest message either side accepts. A done message with 30 samples is under 1 KiB; the
/// margin leaves room for a later field or two, not for a peer that streams without end.
inline constexpr size_t kMaxMessageBytes = 16 * 1024;
/// Deepest nesting of arrays and objects; the real messages use 2.
inline constexpr int kMaxMessageDepth = 16;

/// Splits a byte stream into JSON values. Not thread-safe; one per connection.
class MessageReader {
 public:
  explicit MessageReader(size_t max_bytes = kMaxMessageBytes) : max_bytes_(max_bytes) {}

  void Append(std::string_view bytes) { buffer_.append(bytes); }

  /// The next complete value, removed from the buffer; nullopt when more bytes are needed.
  /// Errors (the stream cannot go on): "message longer than %d bytes", "message nested too
  /// deeply", "invalid JSON". A value that is not an object or an array ends at the
  /// first white space after it.
  Expected<std::optional<nlohmann::json>> Next();

  /// Bytes buffered and not yet returned.
  size_t Buffered() const { return buffer_.size(); }

 private:
  std::string buffer_;
  size_t max_bytes_;
};

/// Reads from `conn` until `reader` yields a value. Errors: the reader's, the connection's
/// read error, or "EOF" when the peer closed before a whole value arrived.
Expected<nlohmann::json> ReadMessage(const net::Context& ctx, net::TcpConn& conn,
                                     MessageReader& reader);

}  // namespace corvane::probeproto
