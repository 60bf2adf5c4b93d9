/*
 * Builds the 20-byte STUN Binding request and reads the mapped address out of a response. The put
 * helpers append big-endian fields to the request string, and be16 reads them back from a
 * response. parseSTUNMappedAddress walks the attributes after the header within the declared
 * length. It keeps the last IPv4 XOR-MAPPED-ADDRESS and the last MAPPED-ADDRESS, and returns the
 * XOR one when both exist.
 */
#include "checks/stun_message.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <span>

#include "net/random.h"

namespace corvane::checks {
namespace {

constexpr size_t kHeaderSize = 20;
constexpr uint16_t kBindingRequest = 0x0001;
constexpr uint16_t kBindingSuccess = 0x0101;
constexpr uint16_t kMappedAddress = 0x0001;
constexpr uint16_t kXorMappedAddress = 0x0020;
constexpr uint8_t kFamilyIPv4 = 0x01;

// Reads a big-endian 16-bit value at `at`. Callers must keep at + 1 inside `b`, since nothing here
// checks it.
uint16_t be16(std::string_view b, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(b[at]) << 8) |
                               static_cast<uint8_t>(b[at + 1]));
}

void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xff));
}

void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v >> 16));
  put16(out, static_cast<uint16_t>(v & 0xffff));
}

}  // namespace

STUNTransactionID newSTUNTransactionID() {
  STUNTransactionID id;
  net::CryptoRandomBytes(std::as_writable_bytes(std::span(id)));
  return id;
}

std::string buildSTUNBindingRequest(const STUNTransactionID& id) {
  std::string out;
  out.reserve(kHeaderSize);
  put16(out, kBindingRequest);
  put16(out, 0);
  put32(out, kSTUNMagicCookie);
  for (uint8_t b : id) out.push_back(static_cast<char>(b));
  return out;
}

STUNTransactionID stunTransactionIDOf(std::string_view message) {
  STUNTransactionID id{};
  // A message shorter than the header yields a value-initialized ID instead of reading past the
  // end.
  if (message.size() < kHeaderSize) return id;
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(message[8 + i]);
  return id;
}

std::string STUNMappedAddress::IPText() const {
  return fmt::format("{}.{}.{}.{}", ip[0], ip[1], ip[2], ip[3]);
}

Expected<STUNMappedAddress> parseSTUNMappedAddress(std::string_view b) {
  if (b.size() < kHeaderSize) return Fail("STUN response too short ({} bytes)", b.size());
  const uint16_t type = be16(b, 0);
  if (type != kBindingSuccess) return Fail("unexpected STUN message type 0x{:04x}", type);
  // The walk ends at the smaller of the declared end and the datagram size, so a declared length
  // of 65535 on a short datagram is cut back to the bytes received.
  const size_t end = std::min<size_t>(kHeaderSize + be16(b, 2), b.size());

  std::optional<STUNMappedAddress> xor_mapped;
  std::optional<STUNMappedAddress> mapped;
  size_t offset = kHeaderSize;
  while (offset + 4 <= end) {
    const uint16_t attr = be16(b, offset);
    const size_t length = be16(b, offset + 2);
    // An attribute whose value would run past `end` stops the walk; addresses found before it
    // still count.
    if (offset + 4 + length > end) break;
    const bool ipv4_address =
        length >= 8 && offset + 12 <= end && static_cast<uint8_t>(b[offset + 5]) == kFamilyIPv4;
    if (ipv4_address && (attr == kXorMappedAddress || attr == kMappedAddress)) {
      STUNMappedAddress a;
      a.port = be16(b, offset + 6);
      for (size_t i = 0; i < 4; ++i) a.ip[i] = static_cast<uint8_t>(b[offset + 8 + i]);
      if (attr == kXorMappedAddress) {
        // XOR decoding applies the cookie's high 16 bits to the port, and the cookie's bytes, most
        // significant first (shifts 24, 16, 8, 0), to the IP bytes.
        a.port ^= static_cast<uint16_t>(kSTUNMagicCookie >> 16);
        for (size_t i = 0; i < 4; ++i) {
          a.ip[i] ^= static_cast<uint8_t>(kSTUNMagicCookie >> (24 - 8 * i));
        }
        xor_mapped = a;
      } else {
        mapped = a;
      }
    }
    // Values are padded to a multiple of four: a length of 5 advances 4 + 8 = 12 bytes, and a
    // length of 8 also advances 12.
    offset += 4 + ((length + 3) / 4) * 4;
  }
  if (xor_mapped) return *xor_mapped;
  if (mapped) return *mapped;
  return Fail("no mapped address in STUN response");
}

}  // namespace corvane::checks
