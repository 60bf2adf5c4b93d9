// The platform's socket handle type, for the private members of the socket classes.
#pragma once

#include <cstdint>

namespace corvane::net {

#if defined(_WIN32)
using NativeSocket = uintptr_t;  // SOCKET
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
#endif

}  // namespace corvane::net
