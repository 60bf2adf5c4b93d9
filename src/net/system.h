// Facts about the machine the program runs on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace corvane::net {

/// The operating system the program runs on, as scans record it: "linux", "windows",
/// "darwin".
std::string_view PlatformName();

/// The host name of this machine.
Expected<std::string> Hostname();

/// The absolute path of the running program.
Expected<std::string> ExecutablePath();

/// The local time zone's offset from UTC, in seconds, at the given instant.
int LocalUtcOffsetSeconds(int64_t unix_seconds);

}  // namespace corvane::net

namespace corvane::net {

/// True when the directory exists and this process may create files in it.
bool DirectoryWritable(const std::string& path);

}  // namespace corvane::net
