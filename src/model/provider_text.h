// Fills the provider's addresses into the built-in texts, so the YAML documents name them by
// placeholder and the addresses are defined once, in provider.h.
#pragma once

#include <string>
#include <string_view>

namespace corvane::model {

/// Replaces ${PROVIDER_BLOCK}, ${CPROXY_A} to ${CPROXY_F}, ${CPROXY_ADDRESSES} (the six, comma
/// separated) and ${PROVISIONING_HOST}; leaves every other text alone.
std::string ExpandProviderPlaceholders(std::string_view text);

/// The SBC addresses by site, the second of each pair cut to its last octet, as remediation
/// texts list them: "CHI: 198.18.4.10/11, DFW: 198.18.4.12/13, LAS: 198.18.4.14/15".
std::string ProviderProxiesBySite();

}  // namespace corvane::model
