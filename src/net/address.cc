#include "net/address.h"

#include <charconv>

namespace corvane::net {

Expected<HostPort> SplitHostPort(std::string_view address) {
  std::string_view host;
  std::string_view rest;
  if (address.starts_with('[')) {
    size_t close = address.find(']');
    if (close == std::string_view::npos) return Fail("missing ']' in address");
    host = address.substr(1, close - 1);
    rest = address.substr(close + 1);
    if (rest.empty()) return Fail("missing port in address");
    if (!rest.starts_with(':')) return Fail("unexpected text after ']' in address");
    rest.remove_prefix(1);
  } else {
    size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return Fail("missing port in address");
    host = address.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return Fail("too many colons in address");
    rest = address.substr(colon + 1);
  }
  if (host.find_first_of("[]") != std::string_view::npos) {
    return Fail("unexpected bracket in address");
  }
  unsigned value = 0;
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
  return out + ":" + std::to_string(port);
}

}  // namespace corvane::net
