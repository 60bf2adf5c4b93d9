// Diagnostic rule packs: YAML documents of signatures, each a set of conditions over the facts
// of a finished scan together with the texts of the finding reported when all of them hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/evidence.h"

namespace corvane::rules {

/// One test of one fact. `Value` keeps the type it had in the YAML (boolean, integer, float,
/// text, list); null when the condition names none.
struct DiagnosticCondition {
  std::string Field;     // a fact path, e.g. "result.sip_options.evidence.alg_suspected"
  std::string Operator;  // "exists", "==", "in", "regex", ">", ... (case and blanks ignored)
  model::Value Value;

  friend bool operator==(const DiagnosticCondition&, const DiagnosticCondition&) = default;
};

struct DiagnosticRule {
  std::string ID;
  std::string Name;
  std::string Category;    // "diagnostic" when the pack names none
  std::string Severity;    // "warning" when the pack names none
  std::string Confidence;  // "medium" when the pack names none
  std::string Description;
  std::string Impact;
  std::vector<DiagnosticCondition> Conditions;  // all must hold
  std::vector<std::string> SuggestedActions;
  std::vector<std::string> Tags;
  std::vector<std::string> References;

  friend bool operator==(const DiagnosticRule&, const DiagnosticRule&) = default;
};

/// How a pack may be run. Only DefaultMode is validated; the rest is carried, not acted on.
struct DiagnosticPolicy {
  std::string DefaultMode;  // "passive" (the default) or "safe_active"
  bool AllowActive = false;
  int64_t MaxTargets = 0;
  std::vector<std::string> RequiredApprovals;

  friend bool operator==(const DiagnosticPolicy&, const DiagnosticPolicy&) = default;
};

struct DiagnosticRulePack {
  std::string ID;
  std::string Name;
  std::string Version;  // "1" when the pack names none
  std::string Kind;     // model::pack_kind::k*; the first when the pack names none
  std::string Source;
  std::string Updated;
  std::string Description;
  std::vector<std::string> References;
  DiagnosticPolicy Policy;
  std::vector<DiagnosticRule> Rules;

  friend bool operator==(const DiagnosticRulePack&, const DiagnosticRulePack&) = default;
};

}  // namespace corvane::rules
