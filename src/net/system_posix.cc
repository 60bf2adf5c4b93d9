/*
 * Answers machine facts through POSIX calls; PlatformName is fixed at compile time.
 */
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/system.h"

namespace corvane::net {

std::string_view PlatformName() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

Expected<std::string> Hostname() {
  // One spare byte, zeroed and kept out of gethostname's size, so the name stays terminated even
  // if cut short.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) {
    return Fail("gethostname: {}", std::strerror(errno));
  }
  return std::string(name);
}

Expected<std::string> ExecutablePath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n < 0) return Fail("readlink /proc/self/exe: {}", std::strerror(errno));
  // readlink writes no terminator, so its count sets the length.
  return std::string(path, static_cast<size_t>(n));
}

int LocalUtcOffsetSeconds(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

}  // namespace corvane::net

namespace corvane::net {

// Creating a file needs write and search permission on the directory.
bool DirectoryWritable(const std::string& path) { return access(path.c_str(), W_OK | X_OK) == 0; }

}  // namespace corvane::net
