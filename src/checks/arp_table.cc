/*
 * Turns neighbour table text into IPv4 and MAC pairs, either from arp -a output by taking the
 * first address of each kind on a line, or from /proc/net/arp by splitting columns. Both parsers
 * pass candidates through keep, which normalises the MAC, drops broadcast and 01: prefixed MACs,
 * and removes repeated IPs in first-seen order. readARPCache picks the parser by the format the
 * table reader reports.
 */
#include "checks/arp_table.h"

#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "base/lines.h"
#include "net/neighbours.h"

namespace corvane::checks {
namespace {

const RE2& ipv4Pattern() {
  static const RE2 re(R"(\b(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})\b)");
  return re;
}

const RE2& macPattern() {
  // Case-insensitive, with ':' or '-' between six byte pairs, as Unix and Windows print them.
  static const RE2 re(
      R"((?i)\b([0-9a-f]{2}[:\-][0-9a-f]{2}[:\-][0-9a-f]{2}[:\-][0-9a-f]{2}[:\-][0-9a-f]{2}[:\-][0-9a-f]{2})\b)");
  return re;
}

// Appends the entry unless its MAC is broadcast or multicast or its IP was already taken.
void keep(std::vector<arpEntry>& out, std::set<std::string>& seen, std::string ip,
          std::string mac) {
  // Normalising first lets dash-separated and upper-case forms match the broadcast and multicast
  // tests below.
  std::replace(mac.begin(), mac.end(), '-', ':');
  std::transform(mac.begin(), mac.end(), mac.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (mac == "ff:ff:ff:ff:ff:ff" || mac.starts_with("01:")) return;
  // The IP is recorded only after its MAC passed, so a dropped broadcast line does not block a
  // later valid entry for that IP.
  if (!seen.insert(ip).second) return;
  out.push_back({std::move(ip), std::move(mac)});
}

}  // namespace

std::vector<arpEntry> parseARPOutput(std::string_view text) {
  std::vector<arpEntry> out;
  std::set<std::string> seen;
  for (std::string_view line : SplitLines(text)) {
    std::string ip, mac;
    if (!RE2::PartialMatch(line, ipv4Pattern(), &ip) ||
        !RE2::PartialMatch(line, macPattern(), &mac)) {
      continue;
    }
    keep(out, seen, std::move(ip), std::move(mac));
  }
  return out;
}

std::vector<arpEntry> parseProcNetARP(std::string_view text) {
  // "IP address  HW type  Flags  HW address  Mask  Device", one entry per line after the header.
  std::vector<arpEntry> out;
  std::set<std::string> seen;
  for (std::string_view line : SplitLines(text)) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size() && fields.size() < 6) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      const size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      if (i > start) fields.push_back(line.substr(start, i - start));
    }
    if (fields.size() < 4 || fields[2] == "0x0") continue;  // header, or not (yet) resolved
    std::string ip, mac;
    // FullMatch needs the whole field to be an address, which also drops the header line, whose
    // first field is "IP".
    if (!RE2::FullMatch(fields[0], ipv4Pattern(), &ip) ||
        !RE2::FullMatch(fields[3], macPattern(), &mac) || mac == "00:00:00:00:00:00") {
      continue;
    }
    keep(out, seen, std::move(ip), std::move(mac));
  }
  return out;
}

Expected<std::vector<arpEntry>> readARPCache(const net::Context& ctx) {
  auto table = net::ReadNeighbourTable(ctx);
  if (!table) return std::unexpected(table.error());
  // Any format other than proc is parsed as arp -a output.
  if (table->format == "proc") return parseProcNetARP(table->text);
  return parseARPOutput(table->text);
}

}  // namespace corvane::checks
