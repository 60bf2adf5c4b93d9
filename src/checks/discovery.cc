/*
 * Implements the "discovery" check, whose Run yields two results in fixed order: local interfaces,
 * then ARP-discovered devices. Each result starts as a copy of a static base holding IDs, tags,
 * certainty and mode, and BaseResults returns copies of those same two bases. The ARP path warms
 * the neighbour table by connecting to every host of each local /24, reads the table, cuts it to
 * kMaxDevices entries and identifies those in parallel by MAC prefix and reverse name. finish
 * stamps CompletedAt and DurationMS after the work, so it needs StartedAt set first.
 */
#include "checks/discovery.h"

#include <fmt/format.h>

#include <atomic>
#include <set>

#include "checks/device_identity.h"
#include "checks/tcp.h"
#include "model/enums.h"
#include "model/json.h"
#include "model/time.h"
#include "net/address.h"
#include "net/bounded_tasks.h"
#include "net/resolver.h"

namespace corvane::checks {
namespace {

// A function-local static, built once on first use and copied by every caller; the ARP base
// differs by INFERRED certainty and a fixed Limitations text.
const model::Result& interfacesBase() {
  static const model::Result base{
      .CheckID = std::string(Discovery::kID),
      .CheckName = std::string(Discovery::kName),
      .Target = "local-interfaces",
      .TargetLabel = "local interfaces",
      .Severity = model::severity::kInfo,
      .Certainty = model::certainty::kVerified,
      .Mode = model::mode::kStandard,
      .Verification = model::verification::kLocal,
      .Tags = {"discovery", "network"},
  };
  return base;
}

const model::Result& arpBase() {
  static const model::Result base{
      .CheckID = std::string(Discovery::kID),
      .CheckName = std::string(Discovery::kName),
      .Target = "arp-scan",
      .TargetLabel = "ARP discovered devices",
      .Severity = model::severity::kInfo,
      .Certainty = model::certainty::kInferred,
      .Mode = model::mode::kStandard,
      .Verification = model::verification::kLocal,
      .Limitations =
          "Device type and vendor are inferred from MAC OUI and rDNS hostname patterns — not "
          "confirmed by authentication or protocol negotiation.",
      .Tags = {"discovery", "arp"},
  };
  return base;
}

void finish(model::Result& r) {
  r.CompletedAt = model::Now();
  r.DurationMS = model::MillisecondsBetween(r.StartedAt, r.CompletedAt);
}

}  // namespace

std::vector<model::Result> Discovery::BaseResults() const { return {interfacesBase(), arpBase()}; }

// Loopback interfaces are left out of the list; an interface counts as active only when it is up
// and has at least one address. Example: lo, eth0 up with two addresses and wlan0 down give a list
// of eth0 and wlan0 with active_count 1.
model::Result interfacesResult(const Expected<std::vector<net::Interface>>& interfaces) {
  model::Result r = interfacesBase();
  if (!interfaces) {
    r.Status = model::status::kError;
    r.Summary = fmt::format("interface enumeration failed: {}", interfaces.error().message);
    return r;
  }
  model::Value list = model::Value::array();
  int64_t active = 0;
  for (const net::Interface& i : *interfaces) {
    if (i.loopback) continue;
    model::Value info = {{"name", i.name}};
    if (!i.hardware_address.empty()) info["hw_addr"] = i.hardware_address;
    // Starts as null and becomes an array on the first push, so an interface without addresses
    // reports ip_addresses as null, not [].
    model::Value ips = nullptr;
    for (const net::InterfaceAddress& a : i.addresses) {
      ips.push_back(fmt::format("{}/{}", a.ip, a.prefix_length));
    }
    info["ip_addresses"] = ips;
    info["up"] = i.up;
    if (i.up && !i.addresses.empty()) ++active;
    list.push_back(std::move(info));
  }
  // An empty list is stored as null too, so a host with only loopback gets interfaces: null.
  r.Evidence["interfaces"] = list.empty() ? model::Value(nullptr) : std::move(list);
  r.Evidence["active_count"] = active;
  if (active > 0) {
    r.Status = model::status::kPass;
    r.Summary = fmt::format("{} active network interface(s) found", active);
  } else {
    r.Status = model::status::kWarn;
    r.Summary = "no active non-loopback network interfaces found";
  }
  return r;
}

model::Result localInterfaceResult() {
  const model::Time started = model::Now();
  // started is taken before enumeration so the duration includes it.
  model::Result r = interfacesResult(net::Interfaces());
  r.StartedAt = started;
  finish(r);
  return r;
}

std::vector<std::string> localSubnetHosts(const Expected<std::vector<net::Interface>>& interfaces) {
  std::vector<std::string> hosts;
  if (!interfaces) return hosts;
  std::set<std::string> seen;
  for (const net::Interface& i : *interfaces) {
    if (!i.up || i.loopback) continue;
    for (const net::InterfaceAddress& a : i.addresses) {
      auto v4 = net::ParseIPv4(a.ip);
      // IPv6 addresses fail the IPv4 parse and are skipped.
      if (!v4) continue;
      for (int j = 1; j <= 254; ++j) {
        std::string host = fmt::format("{}.{}.{}.{}", (*v4)[0], (*v4)[1], (*v4)[2], j);
        if (seen.insert(host).second) hosts.push_back(std::move(host));
      }
    }
  }
  return hosts;
}

std::vector<std::string> localSubnetHosts() { return localSubnetHosts(net::Interfaces()); }

size_t warmARPCache(const net::Context& ctx, const std::vector<std::string>& hosts,
                    std::chrono::milliseconds timeout) {
  std::atomic<size_t> started{0};
  net::RunBounded(hosts.size(), kARPWarmInFlight, [&](size_t i) {
    // Checked before counting, so an already ended context returns 0; attempts already in flight
    // still run to their timeout.
    if (ctx.Done()) return;  // cancelled: no new attempt
    started.fetch_add(1);
    (void)dialTCP(ctx, net::JoinHostPort(hosts[i], 80), timeout);
  });
  return started.load();
}

std::string reverseHostname(const net::Context& ctx, const std::string& ip) {
  auto name = net::LookupAddr(ctx.WithTimeout(kReverseLookupTimeout), ip);
  // A failed lookup and an empty name both give "", which identifyDevice treats as no hostname.
  if (!name || name->empty()) return "";
  std::string n = *name;
  // Only one trailing dot is removed.
  if (n.back() == '.') n.pop_back();
  return n;
}

model::DiscoveredDevice identifyDevice(const std::string& ip, const std::string& mac,
                                       const std::string& hostname) {
  // The OUI result wins; hostname hints fill the vendor and the type separately, each only where
  // the OUI left it empty or unknown. Example: a Microsoft OUI with hostname front-ring-cam keeps
  // vendor Microsoft but takes type camera.
  auto [vendor, type] = ouiLookup(mac);
  auto [hint_vendor, hint_type] = hostnameHints(hostname);
  bool from_hostname = false;
  if (vendor.empty() && !hint_vendor.empty()) {
    vendor = hint_vendor;
    from_hostname = true;
  }
  if (type == model::device_type::kUnknown && hint_type != model::device_type::kUnknown) {
    type = hint_type;
  }
  std::vector<std::string> evidence;
  if (!vendor.empty())
    evidence.push_back((from_hostname ? "hostname pattern: " : "OUI: ") + vendor);
  if (!hostname.empty()) evidence.push_back("rDNS: " + hostname);

  model::DiscoveredDevice d;
  d.IP = ip;
  d.MAC = mac;
  d.Hostname = hostname;
  d.Vendor = vendor;
  d.DeviceType = type;
  // Confidence: vendor known gives 50, or 75 with a hostname; no vendor gives 10, or 20 with a
  // hostname.
  if (!vendor.empty()) {
    d.Certainty = model::certainty::kInferred;
    d.ConfidencePct = hostname.empty() ? 50 : 75;
  } else {
    d.Certainty = model::certainty::kUnconfirmed;
    d.ConfidencePct = hostname.empty() ? 10 : 20;
  }
  // Evidence stays unset when there is nothing to report.
  if (!evidence.empty()) d.Evidence = std::move(evidence);
  d.Limitations = "Identification based on passive observation only.";
  return d;
}

model::DiscoveredDevice identifyDevice(const net::Context& ctx, const std::string& ip,
                                       const std::string& mac) {
  return identifyDevice(ip, mac, reverseHostname(ctx, ip));
}

std::vector<model::DiscoveredDevice> probeDevices(const net::Context& ctx,
                                                  const std::vector<arpEntry>& entries) {
  // Pre-sized so each worker writes only its own slot, which keeps the output in entry order
  // without locking.
  std::vector<model::DiscoveredDevice> devices(entries.size());
  // The in-flight bound equals kMaxDevices; since arpDiscoveryResult truncates to that many
  // entries, every lookup can run at once.
  net::RunBounded(entries.size(), kMaxDevices, [&](size_t i) {
    devices[i] = identifyDevice(ctx, entries[i].IP, entries[i].MAC);
  });
  return devices;
}

model::Result arpDiscoveryResult(const net::Context& ctx) {
  model::Result r = arpBase();
  r.StartedAt = model::Now();
  // The warm-up runs first so the table read next includes the neighbours it just contacted; its
  // attempt count is not used.
  warmARPCache(ctx, localSubnetHosts());
  auto entries = readARPCache(ctx);
  if (!entries) {
    // A table that cannot be read gives warn rather than error, with the message also in Evidence.
    finish(r);
    r.Status = model::status::kWarn;
    r.Summary = fmt::format("ARP cache unavailable: {}", entries.error().message);
    r.Evidence["error"] = entries.error().message;
    return r;
  }
  // Only the first kMaxDevices entries in table order are identified.
  if (entries->size() > kMaxDevices) entries->resize(kMaxDevices);
  std::vector<model::DiscoveredDevice> devices = probeDevices(ctx, *entries);
  finish(r);
  r.Status = model::status::kPass;
  r.Summary = fmt::format("{} device(s) discovered on local network", devices.size());
  r.Evidence["devices"] = model::ToJSONList(devices);
  r.Evidence["count"] = static_cast<int64_t>(devices.size());
  return r;
}

std::vector<model::Result> Discovery::Run(const net::Context& ctx, const model::Args&) const {
  // Interfaces first, then ARP, the same order as BaseResults.
  return {localInterfaceResult(), arpDiscoveryResult(ctx)};
}

}  // namespace corvane::checks
