// A user-facing problem statement derived from a result or from a matching diagnostic rule.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/evidence.h"

namespace corvane::model {

struct Finding {
  std::string ID;
  std::string CheckID;
  std::string Severity;  // finding_severity::k*
  std::string Title;
  std::string Description;
  std::string Impact;
  std::optional<std::vector<std::string>> SuggestedActions;  // null when none were created
  std::vector<std::string> Tags;
  std::vector<std::string> References;
  std::string Category;
  std::string Target;
  std::string TargetLabel;
  std::string Status;
  std::string Certainty;
  model::Evidence Evidence;

  friend bool operator==(const Finding&, const Finding&) = default;
};

}  // namespace corvane::model
