// The hosted-VoIP provider of the "bv" profile ("BV"): its SBC address block and its six
// cproxy SBCs. Every text that names them (templates, rule packs, the page) takes them from
// here. The addresses are stand-ins inside 198.18.0.0/15, the range reserved for network
// testing, so a lab can serve them and nothing real is ever probed by mistake.
#pragma once

#include <array>
#include <string_view>

namespace corvane::model {

/// The provider's SBC network, an IPv4 /22 in CIDR notation.
inline constexpr std::string_view kProviderBlock = "198.18.4.0/22";

/// The cproxy SBCs A to F: cproxy1-chi, cproxy2-chi (Chicago), cproxy1-dfw, cproxy3-dfw
/// (Dallas), cproxy2-las, cproxy3-las (Las Vegas). The same six serve SIP on 5060 and the
/// Starbridge control channel on TCP 2160.
inline constexpr std::array<std::string_view, 6> kProviderSBCAddresses = {
    "198.18.4.10", "198.18.4.11", "198.18.4.12", "198.18.4.13", "198.18.4.14", "198.18.4.15",
};

/// The sites of the SBCs above, two consecutive addresses per site in that order.
inline constexpr std::array<std::string_view, 3> kProviderSites = {"CHI", "DFW", "LAS"};
static_assert(kProviderSBCAddresses.size() == 2 * kProviderSites.size());

/// The provider's Poly provisioning host (HTTPS 443, HTTP 80).
inline constexpr std::string_view kProviderProvisioningHost = "poly-provisioning.bv.example";

}  // namespace corvane::model
