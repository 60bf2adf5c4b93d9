// Reading one diagnostic rule pack from YAML text.
#pragma once

#include <string_view>

#include "base/error.h"
#include "rules/rule_pack.h"

namespace corvane::rules {

/// Decodes `bytes` (one YAML document; keys the pack does not define are ignored) into a new
/// pack and validates it, filling the defaults. `source` names the pack in messages (a path,
/// or "builtin:<file>"). A value of the wrong kind (a text where a list belongs, a list where
/// a text belongs, a quoted "true" for a boolean) is a decoding error. Any size is read.
/// Errors: "parse diagnostic rule pack %s: %w" (source, decoder error), or the validation
/// error unchanged.
Expected<DiagnosticRulePack> parseDiagnosticRulePack(std::string_view bytes,
                                                     std::string_view source);

}  // namespace corvane::rules
