// The inferred network graph of a scan.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/time.h"

namespace corvane::model {

struct TopologyNode {
  std::string ID;
  std::string Label;
  std::string Type;
  std::string Status;
  std::string Source;
  std::vector<std::string> Evidence;
  std::map<std::string, std::string> Metadata;

  friend bool operator==(const TopologyNode&, const TopologyNode&) = default;
};

struct TopologyEdge {
  std::string From;
  std::string To;
  std::string Label;
  std::string Type;
  std::string Status;
  std::string Source;
  std::vector<std::string> Evidence;
  std::map<std::string, std::string> Metadata;

  friend bool operator==(const TopologyEdge&, const TopologyEdge&) = default;
};

struct TopologyDevice {
  std::string IP;
  std::string MAC;
  std::string Hostname;
  std::string Vendor;
  std::string DeviceClass;
  std::string DeviceType;
  std::string Certainty;
  int64_t ConfidencePct = 0;
  std::vector<std::string> Evidence;
  std::string Limitations;
  std::vector<int64_t> OpenPorts;
  std::vector<std::string> VoIPRiskFlags;
  std::string DiscoveryScope;

  friend bool operator==(const TopologyDevice&, const TopologyDevice&) = default;
};

struct NetworkTopology {
  std::string Version;
  Time GeneratedAt;
  std::string ScanID;
  std::string AgentID;
  std::string Vantage;
  std::optional<std::vector<TopologyNode>> Nodes;
  std::optional<std::vector<TopologyEdge>> Edges;
  std::vector<TopologyDevice> Devices;
  std::vector<std::string> Limitations;

  friend bool operator==(const NetworkTopology&, const NetworkTopology&) = default;
};

}  // namespace corvane::model
