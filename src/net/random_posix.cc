/*
 * Fills buffers from the kernel's getrandom and renders such bytes as lower-case hexadecimal; any
 * failure other than interruption aborts.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "net/random.h"

namespace corvane::net {

void CryptoRandomBytes(std::span<std::byte> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("getrandom");
      std::abort();
    }
    // A short read advances the offset and the loop asks for the rest.
    done += static_cast<size_t>(n);
  }
}

std::string CryptoRandomHex(size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::vector<std::byte> bytes(n);
  CryptoRandomBytes(bytes);
  std::string out;
  out.reserve(2 * n);
  for (std::byte b : bytes) {
    const auto v = static_cast<unsigned>(b);
    // Each byte gives its high then low nibble: 0x3c yields "3c".
    out += kDigits[v >> 4];
    out += kDigits[v & 0xf];
  }
  return out;
}

}  // namespace corvane::net
