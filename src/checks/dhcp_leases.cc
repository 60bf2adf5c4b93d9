/*
 * Collects the host's DHCP leases as dhcpAssignment records (interface, local IP, mask, gateway,
 * server). readDHCPLeases picks the source by platform. On Windows it runs "ipconfig /all" and
 * parses the text adapter by adapter. Elsewhere it maps interface indexes to names and passes each
 * file from net::ReadLeaseFiles to the parser for its format: networkd key=value, dhclient blocks
 * or dhcpcd binary. Every address goes through canonical, so an unparsable value becomes empty,
 * and each parser drops a lease with no DHCP server.
 */
#include "checks/dhcp_leases.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "base/lines.h"
#include "checks/dhcp_packet.h"
#include "net/address.h"
#include "net/interfaces.h"
#include "net/process.h"
#include "net/system.h"

namespace corvane::checks {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Returns "" when the trimmed text is not an IP address, so callers can test for emptiness.
std::string canonical(std::string_view text) { return net::CanonicalIP(trim(text)).value_or(""); }

}  // namespace

std::string extractIPValue(std::string_view line) {
  const size_t colon = line.rfind(':');
  if (colon == std::string_view::npos) return "";
  std::string_view v = trim(line.substr(colon + 1));
  for (std::string_view suffix : {"(Preferred)", "(Duplicate)"}) {
    if (v.ends_with(suffix)) v.remove_suffix(suffix.size());
  }
  return canonical(v);
}

bool sameSubnet(std::string_view local, std::string_view server, std::string_view mask) {
  const std::string l(local), s(server), m(mask);
  auto lb = net::ParseIPv4(l), sb = net::ParseIPv4(s), mb = net::ParseIPv4(m);
  // Only dotted IPv4 texts are judged (ParseIPv4 also takes IPv4-mapped IPv6).
  if (!lb || !sb || !mb || l.find(':') != std::string::npos || s.find(':') != std::string::npos ||
      m.find(':') != std::string::npos) {
    return true;
  }
  for (size_t i = 0; i < 4; ++i) {
    if (((*lb)[i] & (*mb)[i]) != ((*sb)[i] & (*mb)[i])) return false;
  }
  return true;
}

std::vector<dhcpAssignment> parseIpconfigAll(std::string_view output) {
  struct Adapter {
    dhcpAssignment lease;
    bool dhcp = false;
  };
  std::vector<dhcpAssignment> out;
  std::optional<Adapter> current;
  // Emits the adapter just finished, but only if it reported DHCP enabled and named a DHCP server.
  auto flush = [&] {
    if (current && current->dhcp && !current->lease.dhcp_server.empty()) {
      out.push_back(current->lease);
    }
  };
  for (std::string_view raw : SplitLines(output)) {
    while (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view t = trim(raw);
    // An adapter header is an unindented line ending in ':'; indented lines are its fields. raw is
    // non-empty here because t is.
    if (!t.empty() && t.back() == ':' && raw.front() != ' ' && raw.front() != '\t') {
      flush();
      current = Adapter{};
      current->lease.interface_name = std::string(t.substr(0, t.size() - 1));
      continue;
    }
    if (!current) continue;
    const std::string l = lower(t);
    if (l.starts_with("dhcp enabled")) {
      if (l.find("yes") != std::string::npos) current->dhcp = true;
    } else if (l.starts_with("ipv4 address")) {
      current->lease.local_ip = extractIPValue(t);
    } else if (l.starts_with("subnet mask")) {
      current->lease.subnet_mask = extractIPValue(t);
    } else if (l.starts_with("default gateway")) {
      // Only the first labelled gateway is kept; unlabelled continuation lines match no key and
      // are ignored.
      if (current->lease.gateway.empty()) current->lease.gateway = extractIPValue(t);
    } else if (l.starts_with("dhcp server")) {
      current->lease.dhcp_server = extractIPValue(t);
    }
  }
  flush();
  return out;
}

Expected<std::vector<dhcpAssignment>> parseDHCPWindows(const net::Context& ctx) {
  auto run = net::RunProcess(ctx, {"ipconfig", "/all"});
  if (!run) return Wrap("ipconfig /all", run.error());
  // A run that exits non-zero is an error even if it printed output.
  if (run->exit_code != 0) {
    return Fail("ipconfig /all: exit status {}", run->exit_code);
  }
  return parseIpconfigAll(run->stdout_text);
}

std::vector<dhcpAssignment> parseNetworkdLease(std::string_view text, const std::string& iface) {
  dhcpAssignment lease{.interface_name = iface};
  for (std::string_view line : SplitLines(text)) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    // ROUTER may list several addresses separated by spaces; only the first is kept.
    if (key == "ROUTER") value = value.substr(0, value.find(' '));
    if (key == "ADDRESS") lease.local_ip = canonical(value);
    if (key == "NETMASK") lease.subnet_mask = canonical(value);
    if (key == "ROUTER") lease.gateway = canonical(value);
    if (key == "SERVER_ADDRESS") lease.dhcp_server = canonical(value);
  }
  // A file without SERVER_ADDRESS yields no lease.
  if (lease.dhcp_server.empty()) return {};
  return {lease};
}

// A lease block runs from a "lease ... {" line to "}". On close, a lease with a server either
// replaces the earlier entry for the same interface in place or is appended. For example, two eth0
// blocks give one eth0 entry holding the later block's values.
std::vector<dhcpAssignment> parseDhclientLeases(std::string_view text, const std::string& iface) {
  std::vector<dhcpAssignment> order;
  std::optional<dhcpAssignment> lease;
  for (std::string_view raw : SplitLines(text)) {
    std::string_view line = trim(raw);
    if (line.starts_with("lease") && line.ends_with("{")) {
      lease = dhcpAssignment{.interface_name = iface};
      continue;
    }
    // Lines outside a block are ignored.
    if (!lease) continue;
    if (line.starts_with("}")) {
      if (!lease->dhcp_server.empty()) {
        auto same = std::find_if(order.begin(), order.end(), [&](const dhcpAssignment& a) {
          return a.interface_name == lease->interface_name;
        });
        if (same != order.end()) {
          *same = *lease;
        } else {
          order.push_back(*lease);
        }
      }
      lease.reset();
      continue;
    }
    // Statements end with ';', which is dropped before the prefixes are matched.
    if (line.ends_with(";")) line.remove_suffix(1);
    auto valueAfter = [&](std::string_view prefix) -> std::optional<std::string_view> {
      if (!line.starts_with(prefix)) return std::nullopt;
      return trim(line.substr(prefix.size()));
    };
    if (auto v = valueAfter("interface ")) {
      std::string_view name = *v;
      // A quoted name loses its quotes and overrides the file's interface hint.
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
      }
      lease->interface_name = std::string(name);
    } else if (auto v = valueAfter("fixed-address ")) {
      lease->local_ip = canonical(*v);
    } else if (auto v = valueAfter("option subnet-mask ")) {
      lease->subnet_mask = canonical(*v);
    } else if (auto v = valueAfter("option routers ")) {
      // routers is comma-separated; only the first address is kept.
      lease->gateway = canonical(v->substr(0, v->find(',')));
    } else if (auto v = valueAfter("option dhcp-server-identifier ")) {
      lease->dhcp_server = canonical(*v);
    }
  }
  return order;
}

std::vector<dhcpAssignment> parseDhcpcdLease(std::string_view bytes, const std::string& iface) {
  static constexpr char kCookie[] = "\x63\x82\x53\x63";
  // Data shorter than 240 bytes, or whose four bytes at offset 236 differ from kCookie, is not
  // read as a lease; the options start at byte 240.
  if (bytes.size() < 240 || bytes.substr(236, 4) != std::string_view(kCookie, 4)) return {};
  const DHCPLeaseOptions options = parseDHCPLeaseOptions(bytes.substr(240));
  if (options.server_id.empty()) return {};
  auto dotted = [&](size_t at) {
    // Each byte is cast to uint8_t, so values above 127 print as 128..255 instead of negative
    // numbers.
    return std::to_string(static_cast<uint8_t>(bytes[at])) + "." +
           std::to_string(static_cast<uint8_t>(bytes[at + 1])) + "." +
           std::to_string(static_cast<uint8_t>(bytes[at + 2])) + "." +
           std::to_string(static_cast<uint8_t>(bytes[at + 3]));
  };
  return {{.interface_name = iface,
           .local_ip = dotted(16),  // yiaddr: the address the server gave
           .subnet_mask = options.subnet_mask,
           .gateway = options.router,
           .dhcp_server = options.server_id}};
}

std::vector<dhcpAssignment> parseLeaseFiles(
    const std::vector<net::LeaseFile>& files,
    const std::vector<std::pair<std::string, std::string>>& index_names) {
  std::vector<dhcpAssignment> out;
  for (const net::LeaseFile& f : files) {
    std::string iface = f.interface_hint;
    // networkd hints are interface indexes as text. They are mapped to names, the last matching
    // pair winning, and stay as the index text when no pair matches.
    if (f.format == "networkd") {
      for (const auto& [index, name] : index_names) {
        if (index == iface) iface = name;
      }
    }
    std::vector<dhcpAssignment> found;
    if (f.format == "networkd") found = parseNetworkdLease(f.content, iface);
    if (f.format == "dhclient") found = parseDhclientLeases(f.content, iface);
    // An unknown format leaves found empty and adds nothing.
    if (f.format == "dhcpcd") found = parseDhcpcdLease(f.content, iface);
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

Expected<std::vector<dhcpAssignment>> readDHCPLeases(const net::Context& ctx) {
  if (net::PlatformName() == "windows") return parseDHCPWindows(ctx);
  std::vector<std::pair<std::string, std::string>> index_names;
  // If listing the interfaces fails, networkd leases keep their index text as the interface name.
  if (auto interfaces = net::Interfaces()) {
    for (const net::Interface& i : *interfaces) {
      index_names.emplace_back(std::to_string(i.index), i.name);
    }
  }
  // This path reports no error; an empty vector means no usable lease was found.
  return parseLeaseFiles(net::ReadLeaseFiles(), index_names);
}

}  // namespace corvane::checks
