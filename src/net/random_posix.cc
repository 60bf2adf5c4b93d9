#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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
    done += static_cast<size_t>(n);
  }
}

}  // namespace corvane::net
