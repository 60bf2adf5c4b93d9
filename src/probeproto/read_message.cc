#include <array>

#include "probeproto/message_reader.h"

// Kept apart from the reader so that the parser builds without the socket layer (fuzzing).
namespace corvane::probeproto {

Expected<nlohmann::json> ReadMessage(const net::Context& ctx, net::TcpConn& conn,
                                     MessageReader& reader) {
  std::array<char, 4096> chunk{};
  for (;;) {
    auto next = reader.Next();
    if (!next) return std::unexpected(next.error());
    if (*next) return std::move(**next);
    auto n = conn.Read(ctx, chunk);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return Fail("EOF");
    reader.Append(std::string_view(chunk.data(), *n));
  }
}

}  // namespace corvane::probeproto
