/*
 * Guesses a LAN device's vendor and device type from two read-only tables. ouiLookup normalises a
 * MAC address and looks up its first three octets in a map flattened from vendor rows.
 * hostnameHints lower-cases a host name and scans an ordered hint list for the first entry whose
 * substrings all occur in it. Both tables are built lazily on first call through function-local
 * statics and are only read afterwards, and both lookups answer ("", unknown) on a miss.
 */
#include "checks/device_identity.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "model/enums.h"

namespace corvane::checks {
namespace {

namespace dt = model::device_type;

const std::map<std::string, ouiEntry, std::less<>>& ouiTable() {
  // The lambda runs once; C++ guarantees that exactly one thread initialises the static, even when
  // several callers arrive at the same time.
  static const auto* table = [] {
    struct Row {
      const char* vendor;
      const char* type;
      std::vector<const char*> keys;
    };
    const std::vector<Row> rows = {
        {"Poly (Polycom)",
         dt::kVoIPPhone,
         {"00:04:f2", "00:90:7a", "64:16:7f", "00:08:5d", "48:25:67", "ac:de:48"}},
        {"Yealink",
         dt::kVoIPPhone,
         {"80:5e:c0", "00:15:65", "00:ae:fa", "fc:99:47", "70:27:55", "74:6f:e2", "34:fc:ef"}},
        {"Cisco (IP Phone)",
         dt::kVoIPPhone,
         {"00:0e:08", "00:1e:49", "00:1b:0d", "00:1e:f7", "00:21:a0", "00:23:04", "58:ac:78",
          "10:bd:18", "f8:72:ea"}},
        {"Cisco", dt::kSwitch, {"00:00:0c", "00:10:11", "00:1a:a1"}},
        {"VMware", dt::kServer, {"00:50:56"}},
        {"Grandstream", dt::kVoIPPhone, {"00:0b:82", "c0:74:ad"}},
        {"Snom", dt::kVoIPPhone, {"00:09:44"}},
        {"Avaya", dt::kVoIPPhone, {"00:1b:4f", "00:60:1d", "b4:a9:fc"}},
        {"Mitel", dt::kVoIPPhone, {"00:1d:c6", "00:30:19", "08:00:0f"}},
        {"AudioCodes", dt::kGateway, {"00:90:8f", "00:1a:87"}},
        {"Ribbon Communications", dt::kGateway, {"00:08:25"}},
        {"Microsoft", dt::kUnknown, {"60:45:cb", "00:0d:3a"}},
        {"D-Link", dt::kSwitch, {"00:50:ba"}},
        {"NETGEAR", dt::kSwitch, {"00:90:4b"}},
        {"TP-Link", dt::kSwitch, {"c0:ff:d4", "50:c7:bf", "ec:08:6b"}},
        {"Ubiquiti",
         dt::kAccessPoint,
         {"b0:be:76", "e0:63:da", "00:27:22", "24:a4:3c", "fc:ec:da", "80:2a:a8"}},
        {"Google", dt::kGateway, {"00:1a:11", "b4:e9:b0"}},
        {"Ring (Amazon)", dt::kCamera, {"cc:3b:fb", "b4:7c:9c"}},
        {"Amazon", dt::kUnknown, {"18:74:2e", "f0:27:2d", "fc:a1:83"}},
        {"AT&T", dt::kGateway, {"94:8f:cf"}},
    };
    // The map is created with new and never deleted, so the returned reference stays valid for the
    // rest of the program.
    auto* t = new std::map<std::string, ouiEntry, std::less<>>();
    for (const Row& row : rows) {
      // emplace keeps the first entry when a prefix appears in two rows, so the earlier row wins a
      // duplicate key.
      for (const char* key : row.keys) t->emplace(key, ouiEntry{row.vendor, row.type});
    }
    return t;
  }();
  return *table;
}

// A hint matches only when every one of its patterns occurs somewhere in the name, an AND of
// substring tests.
struct Hint {
  std::vector<std::string_view> patterns;
  std::string_view vendor;
  std::string_view type;
};

const std::vector<Hint>& hostnameHintTable() {
  // Order matters: hostnameHints returns the first hint that matches, and a pattern can match
  // anywhere in the name. For example, "att-router-1" first matches {"att","router"} and gives
  // AT&T, gateway.
  static const std::vector<Hint> table = {
      {{"polycom"}, "Poly (Polycom)", dt::kVoIPPhone},
      {{"poly"}, "Poly (Polycom)", dt::kVoIPPhone},
      {{"yealink"}, "Yealink", dt::kVoIPPhone},
      {{"grandstream"}, "Grandstream", dt::kVoIPPhone},
      {{"snom"}, "Snom", dt::kVoIPPhone},
      {{"cisco-phone"}, "Cisco", dt::kVoIPPhone},
      {{"sep"}, "Cisco", dt::kVoIPPhone},
      {{"ring"}, "Ring (Amazon)", dt::kCamera},
      {{"nest"}, "Google Nest", dt::kCamera},
      {{"arlo"}, "Arlo", dt::kCamera},
      {{"wyze"}, "Wyze", dt::kCamera},
      {{"dsldevice"}, "AT&T", dt::kGateway},
      {{"att", "router"}, "AT&T", dt::kGateway},
      {{"att", "gateway"}, "AT&T", dt::kGateway},
      {{"xfinity"}, "Xfinity (Comcast)", dt::kGateway},
      {{"comcast"}, "Comcast", dt::kGateway},
      {{"spectrum"}, "Spectrum (Charter)", dt::kGateway},
      {{"frontier"}, "Frontier", dt::kGateway},
      {{"cox"}, "Cox", dt::kGateway},
      {{"asus.com"}, "ASUS", dt::kGateway},  // the vendor's own router portal name
      {{"asuswrt"}, "ASUS", dt::kGateway},
      {{"routerlogin"}, "NETGEAR", dt::kGateway},
      {{"netgear"}, "NETGEAR", dt::kGateway},
      {{"tplinkwifi"}, "TP-Link", dt::kGateway},
      {{"tplinklogin"}, "TP-Link", dt::kGateway},
      {{"ubnt"}, "Ubiquiti", dt::kAccessPoint},
      {{"unifi"}, "Ubiquiti", dt::kAccessPoint},
      {{"airport"}, "Apple", dt::kAccessPoint},
      {{"synology"}, "Synology", dt::kServer},
  };
  return table;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned char cast keeps std::tolower defined for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::pair<std::string, std::string> ouiLookup(std::string_view mac) {
  std::string m = lower(mac);
  // For example, "00-04-F2-AA-BB-CC" becomes "00:04:f2:aa:bb:cc", whose first eight characters
  // "00:04:f2" give Poly (Polycom), VoIP phone.
  std::replace(m.begin(), m.end(), '-', ':');
  // A full "xx:xx:xx" prefix needs eight characters; a MAC written without separators never
  // matches, since its first eight characters contain no colons.
  if (m.size() > 7) {
    // The transparent comparator lets find take the string_view slice without building a
    // std::string.
    auto it = ouiTable().find(std::string_view(m).substr(0, 8));
    if (it != ouiTable().end()) return {it->second.Vendor, it->second.DeviceType};
  }
  return {"", dt::kUnknown};
}

std::pair<std::string, std::string> hostnameHints(std::string_view hostname) {
  if (hostname.empty()) return {"", dt::kUnknown};
  const std::string h = lower(hostname);
  for (const Hint& hint : hostnameHintTable()) {
    const bool all =
        std::all_of(hint.patterns.begin(), hint.patterns.end(),
                    [&](std::string_view p) { return h.find(p) != std::string::npos; });
    if (all) return {std::string(hint.vendor), std::string(hint.type)};
  }
  return {"", dt::kUnknown};
}

}  // namespace corvane::checks
