// Fills the provider's addresses into the built-in texts, so the YAML documents name them by
// placeholder and the addresses are defined once, in provider.h.
#pragma once

#include <string>
#include <string_view>

namespace corvane::templates {

/// Replaces ${PROVIDER_BLOCK}, ${SBC_A} to ${SBC_F}, ${CPROXY_ADDRESSES} (the six, comma
/// separated) and ${PROVISIONING_HOST}; leaves every other text alone.
std::string ExpandProviderPlaceholders(std::string_view text);

}  // namespace corvane::templates
