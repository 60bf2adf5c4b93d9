// One outcome of one check for one target or aspect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/evidence.h"
#include "model/time.h"

namespace corvane::model {

struct Result {
  std::string CheckID;
  std::string CheckName;
  std::string Target;  // usually "host:port", a URL or a fixed aspect name
  std::string TargetLabel;
  std::string Status;    // status::k*
  std::string Severity;  // severity::k*
  std::string Certainty;
  std::string Mode;
  std::string Verification;  // may be empty
  std::string Summary;
  model::Evidence Evidence;
  std::string Remediation;
  std::string Limitations;
  std::string FollowUp;
  Time StartedAt;
  Time CompletedAt;
  int64_t DurationMS = 0;
  std::vector<std::string> Tags;

  friend bool operator==(const Result&, const Result&) = default;
};

}  // namespace corvane::model
