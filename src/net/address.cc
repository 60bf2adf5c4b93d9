/*
 * Parses and builds "host:port" texts and recognises numeric addresses through the platform's
 * inet_pton. SplitHostPort takes the bracketed path when the text starts with '['. Otherwise it
 * splits at the last colon and refuses a host that still holds a colon. Both paths share one
 * bracket check and one port check. JoinHostPort adds brackets by the same colon rule, and
 * ParseIPv4 accepts an IPv4-mapped IPv6 text as well as a dotted quad.
 */
#include "net/address.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>
#include <string>

namespace corvane::net {

Expected<HostPort> SplitHostPort(std::string_view address) {
  std::string_view host;
  std::string_view rest;
  if (address.starts_with('[')) {
    size_t close = address.find(']');
    if (close == std::string_view::npos) return Fail("missing ']' in address");
    // The host is whatever lies between the brackets: for "[::1]:80", close is 4, host is "::1"
    // and rest is ":80".
    host = address.substr(1, close - 1);
    rest = address.substr(close + 1);
    if (rest.empty()) return Fail("missing port in address");
    if (!rest.starts_with(':')) return Fail("unexpected text after ']' in address");
    rest.remove_prefix(1);
  } else {
    // Splitting at the last colon leaves any other colon in the host, where the next check refuses
    // it: "a:b:1" gives host "a:b" and fails.
    size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return Fail("missing port in address");
    host = address.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return Fail("too many colons in address");
    rest = address.substr(colon + 1);
  }
  // Catches a bracket outside the bracketed form ("a]:1") and a nested one ("[[::1]:5" gives host
  // "[::1").
  if (host.find_first_of("[]") != std::string_view::npos) {
    return Fail("unexpected bracket in address");
  }
  unsigned value = 0;
  // from_chars stops at the first non-digit, so the end check refuses trailing text like "5060x".
  // A sign or empty text gives an error code, and "99999999999999999999" gives
  // result_out_of_range.
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size() || value > 65535) {
    return Fail("invalid port");
  }
  return HostPort{std::string(host), static_cast<uint16_t>(value)};
}

std::string JoinHostPort(std::string_view host, uint16_t port) {
  std::string out;
  if (host.find(':') != std::string_view::npos) {
    out.append("[").append(host).append("]");
  } else {
    out.append(host);
  }
  // A host with a colon is taken as IPv6 and bracketed: ("2001:db8::1", 50000) gives
  // "[2001:db8::1]:50000".
  return out + ":" + std::to_string(port);
}

bool IsIPAddress(std::string_view text) {
  // Copied into a std::string because inet_pton reads a NUL-terminated string, and a string_view
  // need not end in one; the 16-byte buffer fits either family.
  const std::string s(text);
  unsigned char buf[16];
  return ::inet_pton(AF_INET, s.c_str(), buf) == 1 || ::inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

std::optional<std::array<uint8_t, 4>> ParseIPv4(std::string_view text) {
  const std::string s(text);
  std::array<uint8_t, 4> v4{};
  if (::inet_pton(AF_INET, s.c_str(), v4.data()) == 1) return v4;
  unsigned char v6[16];
  if (::inet_pton(AF_INET6, s.c_str(), v6) != 1) return std::nullopt;
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // Only an IPv6 address whose first twelve bytes match the mapped prefix carries an IPv4 address,
  // in its last four bytes.
  if (std::memcmp(v6, kMapped, sizeof kMapped) != 0) return std::nullopt;
  std::memcpy(v4.data(), v6 + 12, 4);
  return v4;
}

}  // namespace corvane::net
