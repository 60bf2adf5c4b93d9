/*
 * Lists interfaces from getifaddrs, which returns one entry per address and, on Linux, a
 * packet-family entry per link. Entries are merged by name into one Interface each, created with
 * its index and flags when the name first appears. Packet entries supply the hardware text, and
 * IPv4 and IPv6 entries append an address with a prefix length derived from the netmask.
 */
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <memory>

#include "net/interfaces.h"
#include "net/socket_posix.h"

namespace corvane::net {
namespace {

struct IfaddrsDeleter {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

int PrefixLength(const sockaddr* mask) {
  if (mask == nullptr) return 0;
  const unsigned char* bytes = nullptr;
  size_t size = 0;
  if (mask->sa_family == AF_INET) {
    bytes = reinterpret_cast<const unsigned char*>(
        &reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    size = 4;
  } else if (mask->sa_family == AF_INET6) {
    bytes = reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr.s6_addr;
    size = 16;
  }
  int bits = 0;
  for (size_t i = 0; i < size; ++i) bits += std::popcount(bytes[i]);
  return bits;
}

std::string HardwareText(const sockaddr_ll* link) {
  bool all_zero = true;
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  // Reads at most 8 bytes, and six bytes give 17 characters; an all-zero link address becomes "",
  // the same as having none.
  for (int i = 0; i < link->sll_halen && i < 8; ++i) {
    unsigned char b = link->sll_addr[i];
    if (b != 0) all_zero = false;
    if (!out.empty()) out += ':';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return all_zero ? "" : out;
}

}  // namespace

Expected<std::vector<Interface>> Interfaces() {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return Fail("list interfaces: {}", posix::ErrnoText(errno));
  std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);

  std::vector<Interface> out;
  // Finds or adds the Interface for this entry's name by linear search; the flags and index come
  // from the first entry with that name.
  auto entry = [&out](const ifaddrs* ifa) -> Interface& {
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const Interface& i) { return i.name == ifa->ifa_name; });
    if (it != out.end()) return *it;
    Interface& i = out.emplace_back();
    i.name = ifa->ifa_name;
    i.index = static_cast<int>(if_nametoindex(ifa->ifa_name));
    i.up = (ifa->ifa_flags & IFF_UP) != 0;
    i.loopback = (ifa->ifa_flags & IFF_LOOPBACK) != 0;
    i.broadcast = (ifa->ifa_flags & IFF_BROADCAST) != 0;
    return i;
  };

  for (const ifaddrs* ifa = list.get(); ifa != nullptr; ifa = ifa->ifa_next) {
    Interface& i = entry(ifa);
    // Entries without an address have still registered their interface above, so address-less
    // interfaces are listed.
    if (ifa->ifa_addr == nullptr) continue;
    int family = ifa->ifa_addr->sa_family;
    if (family == AF_PACKET) {
      i.hardware_address = HardwareText(reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr));
    } else if (family == AF_INET || family == AF_INET6) {
      // EndpointIP needs the sockaddr length that matches the family.
      socklen_t len = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
      std::string ip = posix::EndpointIP(ifa->ifa_addr, len);
      // Link-local IPv6 texts carry a "%zone"; the interface already names it.
      if (auto pct = ip.find('%'); pct != std::string::npos) ip.resize(pct);
      i.addresses.push_back({ip, PrefixLength(ifa->ifa_netmask)});
    }
  }
  return out;
}

}  // namespace corvane::net
