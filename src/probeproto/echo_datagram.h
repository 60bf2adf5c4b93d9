// The UDP echo datagram of the media path test, and the MTU test datagram, shared by the
// scanner (which sends and recognises them) and the echo responder (which echoes only these).
//
// Echo datagram: "DRAVIK_MEDIA_PATH_V1 <token> <seq>", ASCII, no line end; the token is 32
// lower-case hex digits, new for every test. MTU datagram: a tag "<magic> <16 hex> mtu-<8
// hex>-<size>" padded with spaces to exactly `size` bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::probeproto {

inline constexpr char kEchoMagic[] = "DRAVIK_MEDIA_PATH_V1";

/// "%s %s %d" of magic, token and sequence.
std::string FormatEchoDatagram(std::string_view token, int64_t seq);

struct EchoFields {
  std::string_view token;  // the second field, a view into the datagram
  int64_t seq = 0;         // leading decimal of the third field; 0 when it has none
};

/// The scanner's reading of a datagram: split at runs of white space, at least three fields,
/// the first exactly the magic. The sequence is read from the third field's start (an
/// optional sign and digits; no digits read as 0; a value beyond 64 bits reads as -1, outside
/// every test's range). nullopt when it is not an echo datagram.
std::optional<EchoFields> ParseEchoDatagram(std::string_view datagram);

/// The responder's stricter test: an echo datagram exactly as the scanner writes it (magic,
/// 32 lower-case hex digits, 1 to 10 decimal digits, single spaces, nothing else), or an MTU
/// datagram of at most `max_size` bytes whose tag is complete and whose padding is spaces only.
/// Anything else is not echoed.
bool IsEchoableDatagram(std::string_view datagram, size_t max_size = 1500);

}  // namespace corvane::probeproto
