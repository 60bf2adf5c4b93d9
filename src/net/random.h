// The system's cryptographically strong random source.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace corvane::net {

/// Fills `out` from the operating system's cryptographic source. Values that strangers must
/// not guess (SIP branch and tag, transaction identifiers) come from here, never from a
/// seeded generator. Aborts when the source fails: once the system is up it cannot, and a
/// probe without unpredictable identifiers must not go out.
void CryptoRandomBytes(std::span<std::byte> out);

/// `n` bytes from CryptoRandomBytes as lower-case hexadecimal, two digits per byte.
std::string CryptoRandomHex(size_t n);

}  // namespace corvane::net
