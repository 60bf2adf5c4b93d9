// A catalogue entry describing a check or a diagnostic rule.
#pragma once

#include <string>
#include <vector>

namespace corvane::model {

struct CheckMetadata {
  std::string ID;
  std::string Name;
  std::string Category;
  std::string Description;
  std::string Source;
  std::string Version;
  std::vector<std::string> References;
  std::string Risk;
  bool RequiresApproval = false;

  friend bool operator==(const CheckMetadata&, const CheckMetadata&) = default;
};

}  // namespace corvane::model
