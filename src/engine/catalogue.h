// The catalogue of the network checks: names, categories and descriptions, and the
// impact texts and default advice used when a result becomes a finding.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/check.h"
#include "model/check_metadata.h"

namespace corvane::engine {

/// The check identifiers, in catalogue order.
std::span<const std::string_view> CheckIDs();

/// The catalogue entry for `id` (with the entry's own name), or for an unknown identifier the
/// fallback entry: `name`, category "general", "Custom diagnostic check.".
model::CheckMetadata DefaultMetadata(std::string_view id, std::string_view name);

/// The check's own entry when it offers one, else DefaultMetadata of its ID and Name.
model::CheckMetadata MetadataFor(const Check& check);

/// Why a non-passing result of this check matters.
std::string ImpactFor(std::string_view check_id);

/// The advice used when a result carries neither remediation nor follow-up.
std::vector<std::string> DefaultActionsFor(std::string_view check_id);

}  // namespace corvane::engine
