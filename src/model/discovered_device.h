// A device seen on the local network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::model {

struct DiscoveredDevice {
  std::string IP;
  std::string MAC;
  std::string Hostname;
  std::string Vendor;
  std::string DeviceType;  // device_type::k*
  std::string Certainty;   // "INFERRED" or "UNCONFIRMED"
  int64_t ConfidencePct = 0;
  std::optional<std::vector<std::string>> Evidence;  // null when none
  std::string Limitations;

  friend bool operator==(const DiscoveredDevice&, const DiscoveredDevice&) = default;
};

}  // namespace corvane::model
