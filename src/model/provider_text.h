// Fills the provider's addresses into the built-in texts, so the YAML documents name them by
// placeholder and the addresses are defined once, in provider.h.
#pragma once

#include <string>
#include <string_view>

namespace corvane::model {

/// Replaces ${PROVIDER_BLOCK}, ${CPROXY_A} to ${CPROXY_F}, ${CPROXY_ADDRESSES} (the six, comma
/// separated) and ${PROVISIONING_HOST}; leaves every other text alone.
std::string ExpandProviderPlaceholders(std::string_view text);

}  // namespace corvane::model
