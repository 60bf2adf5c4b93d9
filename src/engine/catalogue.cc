/*
 * Holds a fixed catalogue of the built-in checks and a smaller advice table, and answers lookups
 * by check identifier from both. Catalogue entries are constexpr string views, so the identifier
 * list is built at compile time. The advice table holds vectors, so it is built once on first use.
 * Every lookup is a linear scan with an exact identifier match. Each public function has a
 * fallback for identifiers absent from its table, so callers always get usable text or metadata.
 */
#include "engine/catalogue.h"

#include <array>

namespace corvane::engine {
namespace {

// All four fields view string literals, so they stay valid for the whole program; DefaultMetadata
// copies them into owned strings before returning.
struct Entry {
  std::string_view id, name, category, description;
};

// The declared size must equal the number of initialisers, and kIDs takes its length from it. The
// order here is the order CheckIDs reports. Lookups stop at the first exact id match, so a
// repeated id would leave the later entry unreachable.
constexpr std::array<Entry, 13> kCatalogue = {{
    {"tcp_port", "TCP Port Reachability", "reliability",
     "Verifies required TCP, SIP, and service ports are reachable from this scanner."},
    {"cloud_reachability", "VoIP Cloud Reachability", "cloud",
     "Checks configured cloud and provisioning endpoints from this scanner's vantage point."},
    {"sip_options", "SIP OPTIONS Probe", "voip",
     "Confirms SIP reachability and flags evidence that may indicate SIP ALG interference."},
    {"latency", "Latency and Jitter", "reliability",
     "Measures TCP-derived latency, jitter, and packet-loss indicators against configured "
     "targets."},
    {"dns", "DNS Resolution", "misconfig",
     "Confirms hostnames resolve before deeper network checks run."},
    {"discovery", "Network Discovery", "inventory",
     "Collects local interface and ARP-discovered device evidence."},
    {"vps_probe", "VPS Bidirectional Probe", "reliability",
     "Uses a remote probe to compare outbound and inbound UDP path behavior."},
    {"dhcp_probe", "DHCP Rogue Server Detection", "misconfig",
     "Detects rogue or misconfigured DHCP servers that can assign wrong gateway, DNS, or "
     "provisioning settings to VoIP phones."},
    {"ntp_probe", "NTP Time Sync Probe", "voip",
     "Checks outbound UDP 123 (NTP) reachability and clock skew. BV phones require accurate "
     "time for DTLS/SRTP certificate validation; blocked NTP or severe clock skew causes audio "
     "failure."},
    {"udp_media_probe", "UDP Media Path Probe", "voip",
     "Sends UDP packets to the Dravik VPS echo responder on port 40000 and measures whether "
     "bidirectional UDP flows correctly. Zero echoes = outbound or return UDP path blocked = "
     "one-way audio. Also detects double NAT and CGNAT from the public IP."},
    {"stun_probe", "STUN NAT and RTP Range Probe", "voip",
     "Queries Cloudflare STUN (port 3478) and Google STUN (port 19302, inside BV RTP range "
     "10000-65000) to detect symmetric NAT, double NAT, CGNAT, and whether UDP in the RTP port "
     "range is reachable. Symmetric NAT detected by comparing external ports across two "
     "servers."},
    {"sip_cproxy_consistency", "SIP Cproxy Consistency Check", "voip",
     "TCP-connects to all 6 BV cproxy SBC IPs (CHI/DFW/LAS) on port 5060 and synthesizes a "
     "fleet-health result. Diagnoses 'inbound calls work but outbound calls fail' \u2014 the "
     "phone registers to one reachable cproxy but outbound calls are load-balanced to all six. "
     "No SIP protocol data is sent."},
    {"sip_alg_mirror", "SIP ALG Mirror Test", "voip",
     "Sends a SIP OPTIONS request over UDP and TCP to the SIP mirror of the configured "
     "corvane-probe, which reports the Via, Contact and From headers as they arrived. A host "
     "rewritten on the way confirms a SIP ALG, also one that restores the answer's headers and "
     "so hides from the SIP OPTIONS probe."},
}};

// An immediately invoked constexpr lambda derives the id list from kCatalogue at compile time, so
// the two cannot drift apart; the static array outlives every span CheckIDs hands out.
constexpr std::array<std::string_view, kCatalogue.size()> kIDs = [] {
  std::array<std::string_view, kCatalogue.size()> ids;
  for (size_t i = 0; i < kCatalogue.size(); ++i) ids[i] = kCatalogue[i].id;
  return ids;
}();

// The actions vector cannot live in a constexpr array, which is why the table below is a
// function-local static rather than a constant like kCatalogue.
struct Advice {
  std::string_view id, impact;
  std::vector<std::string_view> actions;
};

// It is initialised once on first call, and C++ guarantees that initialisation is thread-safe. It
// covers 8 of the 13 catalogue ids; dhcp_probe, ntp_probe, udp_media_probe, stun_probe and
// sip_cproxy_consistency fall through to the generic texts in ImpactFor and DefaultActionsFor.
const std::vector<Advice>& AdviceTable() {
  static const std::vector<Advice> table = {
      {"dns",
       "Name resolution failures block later checks and can make otherwise healthy services "
       "unreachable.",
       {"Verify resolver configuration and authoritative DNS records.",
        "Retry with a known-good resolver if the local resolver appears unhealthy."}},
      {"latency",
       "High latency, jitter, or packet loss can degrade voice quality and real-time "
       "application reliability.",
       {"Check WAN congestion, QoS policy, and packet-loss sources.",
        "Re-run from another vantage point to isolate local versus provider path issues."}},
      {"tcp_port",
       "Required services may be unreachable from this scanner location, which can cause "
       "outages or failed registrations.",
       {"Confirm the target host and port are correct.",
        "Check firewall, ACL, NAT, and service listener settings from this scanner location."}},
      {"discovery",
       "Incomplete local network evidence can hide topology, device, or segmentation issues.",
       {"Confirm local network access and re-run discovery after generating traffic to expected "
        "devices."}},
      {"vps_probe",
       "Remote-path failures can expose NAT, firewall, or asymmetric routing problems not "
       "visible from local-only checks.",
       {"Verify probe configuration, firewall rules, and UDP return-path behavior."}},
      {"sip_options",
       "SIP signaling problems can prevent registration, call setup, or clean media "
       "negotiation.",
       {"Check SIP service status and authentication policy.",
        "If SIP ALG is suspected, disable it and re-run the scan."}},
      {"sip_alg_mirror",
       "A SIP ALG rewrites SIP headers in transit, which commonly causes one-way audio, failed "
       "registrations and dropped calls.",
       {"Disable SIP ALG, SIP helpers and SIP inspection on the router and firewall.",
        "Re-run the scan to confirm the probe receives the SIP headers unchanged."}},
      {"cloud_reachability",
       "Cloud or provisioning endpoints may be unreachable from this environment, limiting "
       "service availability or updates.",
       {"Verify DNS, routing, and firewall policy to the cloud endpoint.",
        "Compare results from another scanner vantage point if available."}},
  };
  return table;
}

// The returned pointer points into the static table, so it stays valid for the rest of the
// program; nullptr means no advice, which both callers turn into generic text.
const Advice* FindAdvice(std::string_view id) {
  for (const Advice& a : AdviceTable()) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

}  // namespace

// The std::array converts implicitly to a span over its 13 elements.
std::span<const std::string_view> CheckIDs() { return kIDs; }

// For a known id the catalogue's own name wins and `name` is ignored, e.g. ("dns", "Other name")
// gives "DNS Resolution"; `name` is used only in the fallback.
model::CheckMetadata DefaultMetadata(std::string_view id, std::string_view name) {
  for (const Entry& e : kCatalogue) {
    if (e.id == id) {
      return {std::string(e.id), std::string(e.name), std::string(e.category),
              std::string(e.description)};
    }
  }
  return {std::string(id), std::string(name), "general", "Custom diagnostic check."};
}

model::CheckMetadata MetadataFor(const Check& check) {
  // A check's own metadata replaces the catalogue entry entirely; the catalogue is consulted only
  // when Metadata returns nullopt.
  if (auto own = check.Metadata()) return *own;
  return DefaultMetadata(check.ID(), check.Name());
}

std::string ImpactFor(std::string_view check_id) {
  if (const Advice* a = FindAdvice(check_id)) return std::string(a->impact);
  return "This finding may affect network reliability, security, or service quality.";
}

std::vector<std::string> DefaultActionsFor(std::string_view check_id) {
  if (const Advice* a = FindAdvice(check_id)) {
    // Copies each view into an owned string, so the caller's vector does not depend on the table.
    return {a->actions.begin(), a->actions.end()};
  }
  return {"Review the supporting evidence and compare against a known-good baseline."};
}

}  // namespace corvane::engine
