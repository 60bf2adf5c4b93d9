/*
 * Scans a fixed list of lease directories, optionally below a test root, and keeps the names that
 * carry each directory's suffix. Format and interface hint are derived from the directory and the
 * file name. Each file is read whole if it is a regular file within kMaxLeaseFileSize. CanonicalIP
 * normalises address text by parsing it and printing it again.
 */
#include <arpa/inet.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "net/file.h"
#include "net/lease_files.h"

namespace corvane::net {
namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// "dhclient-<uuid>-eth0.lease" and "internal-<uuid>-eth0.lease" end in the interface name.
std::string afterLastDash(std::string_view name, std::string_view suffix) {
  // The name must end in suffix; the NetworkManager branch only sees names that passed its
  // ".lease" filter.
  name.remove_suffix(suffix.size());
  const size_t dash = name.rfind('-');
  return std::string(dash == std::string_view::npos ? name : name.substr(dash + 1));
}

// Stat first so that non-regular and oversized files are never opened.
std::optional<std::string> readCapped(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<size_t>(st.st_size) > kMaxLeaseFileSize) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content;
  // One byte past the cap, so a read that fills the buffer proves the file exceeded the limit.
  content.resize(kMaxLeaseFileSize + 1);
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  const auto n = static_cast<size_t>(in.gcount());
  if (n > kMaxLeaseFileSize) return std::nullopt;  // grew while being read
  content.resize(n);
  return content;
}

}  // namespace

std::vector<LeaseFile> ReadLeaseFiles(const std::string& root) {
  struct Source {
    const char* dir;
    const char* suffix;  // "" for every file
  };
  static constexpr Source kSources[] = {
      {"/run/systemd/netif/leases", ""}, {"/var/lib/NetworkManager", ".lease"},
      {"/var/lib/dhcp", ".leases"},      {"/var/lib/dhclient", ".leases"},
      {"/var/lib/dhcpcd", ".lease"},     {"/var/lib/dhcpcd5", ".lease"},
  };
  std::vector<LeaseFile> out;
  for (const Source& source : kSources) {
    const std::string dir = root + source.dir;
    auto entries = ListDir(dir);
    if (!entries) continue;
    for (const DirEntry& entry : *entries) {
      // An empty suffix matches every name.
      if (entry.is_dir || !endsWith(entry.name, source.suffix)) continue;
      LeaseFile file;
      file.path = PathJoin(dir, entry.name);
      const std::string_view d = source.dir;
      // systemd-networkd names lease files by interface index, so the whole name is the hint.
      if (d.ends_with("netif/leases")) {
        file.format = "networkd";
        file.interface_hint = entry.name;
      } else if (d.ends_with("NetworkManager")) {
        if (entry.name.starts_with("internal-")) {
          file.format = "networkd";
        } else if (entry.name.starts_with("dhclient-")) {
          file.format = "dhclient";
        } else {
          continue;
        }
        file.interface_hint = afterLastDash(entry.name, ".lease");
      } else if (d.ends_with("dhcpcd") || d.ends_with("dhcpcd5")) {
        if (endsWith(entry.name, "6.lease")) continue;  // DHCPv6 leases hold no IPv4 server
        file.format = "dhcpcd";
        // Drops the 6 characters of ".lease", so "eth0.lease" gives "eth0".
        file.interface_hint = entry.name.substr(0, entry.name.size() - 6);
      } else {
        // /var/lib/dhcp and /var/lib/dhclient hold dhclient leases whose names give no hint.
        file.format = "dhclient";
      }
      auto content = readCapped(file.path);
      if (!content) continue;
      file.content = std::move(*content);
      out.push_back(std::move(file));
    }
  }
  return out;
}

std::vector<LeaseFile> ReadLeaseFiles() { return ReadLeaseFiles(""); }

// Parses as IPv4, then as IPv6, and prints the bytes back, so "2001:DB8:0::1" becomes
// "2001:db8::1"; text that neither parse accepts gives nullopt.
std::optional<std::string> CanonicalIP(std::string_view text) {
  const std::string s(text);
  unsigned char buf[16];
  char out[INET6_ADDRSTRLEN];
  if (::inet_pton(AF_INET, s.c_str(), buf) == 1) {
    return std::string(::inet_ntop(AF_INET, buf, out, sizeof out));
  }
  if (::inet_pton(AF_INET6, s.c_str(), buf) == 1) {
    return std::string(::inet_ntop(AF_INET6, buf, out, sizeof out));
  }
  return std::nullopt;
}

}  // namespace corvane::net
