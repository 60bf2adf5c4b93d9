/*
 * Tests BuildTopology and its helpers by building topologies from hand-made scan contexts, results
 * and discovered devices and comparing them with literal expectations. Three small helpers turn a
 * topology into comparable values: one finds a node by ID, one lists node IDs in order, and one
 * joins each edge into a From>To>Type>Label key. Because whole vectors are compared, the order in
 * which nodes and edges are emitted is checked along with their content. The helpers safeIDPart,
 * topologyTypeForTarget, cleanMetadata and targetStatus are also tested directly with case tables.
 */
#include "topology/build_topology.h"

#include <gtest/gtest.h>

#include "tests/support/results.h"

namespace corvane::topology {
namespace {

using testing::MakeTargetResult;

using model::Target;

// Linear search over the nodes that returns nullptr when no node has the ID; the tests dereference
// the result directly, so a missing node ends the test run rather than failing one check.
const model::TopologyNode* Node(const model::NetworkTopology& t, const std::string& id) {
  for (const auto& n : *t.Nodes) {
    if (n.ID == id) return &n;
  }
  return nullptr;
}

// Nodes is dereferenced without a check because every topology built in these tests holds at least
// the scanner node.
std::vector<std::string> NodeIDs(const model::NetworkTopology& t) {
  std::vector<std::string> out;
  for (const auto& n : *t.Nodes) out.push_back(n.ID);
  return out;
}

// An unset Edges gives an empty list, so an expectation of {} cannot tell an unset list from an
// empty one; HeaderAndScannerFromMetadata checks that case directly.
std::vector<std::string> EdgeKeys(const model::NetworkTopology& t) {
  std::vector<std::string> out;
  if (!t.Edges) return out;
  for (const auto& e : *t.Edges) out.push_back(e.From + ">" + e.To + ">" + e.Type + ">" + e.Label);
  return out;
}

// With no agent ID, no results and one target, the agent falls back to local-scanner and the
// vantage to local_lan, and the topology holds only the scanner and that target.
TEST(BuildTopologyTest, BareScanHasScannerAndConfiguredTargets) {
  model::ScanContext ctx;
  ctx.Targets =
      std::vector<Target>{{.Label = "", .Host = "SBC-A", .Port = 5060, .Protocol = "udp"}};
  model::NetworkTopology t = BuildTopology("crv_1", "", {}, ctx, {});
  EXPECT_EQ(t.Version, "1");
  EXPECT_EQ(t.ScanID, "crv_1");
  EXPECT_EQ(t.AgentID, "local-scanner");
  EXPECT_EQ(t.Vantage, "local_lan");
  EXPECT_NE(t.GeneratedAt, model::Time{});  // a zero timestamp gives the current time
  EXPECT_EQ(t.Limitations.size(), 2u);
  // The target ID lower-cases the host and appends the port, so SBC-A with port 5060 becomes
  // target:sbc-a:5060.
  EXPECT_EQ(NodeIDs(t), (std::vector<std::string>{"agent:local-scanner", "target:sbc-a:5060"}));
  const auto* scanner = Node(t, "agent:local-scanner");
  EXPECT_EQ(scanner->Label, "local-scanner");
  EXPECT_EQ(scanner->Type, "local");
  EXPECT_EQ(scanner->Status, "ok");
  EXPECT_EQ(scanner->Metadata, (std::map<std::string, std::string>{{"agent_id", "local-scanner"},
                                                                   {"vantage", "local_lan"}}));
  const auto* target = Node(t, "target:sbc-a:5060");
  // The empty configured label falls back to host:port in its original case.
  EXPECT_EQ(target->Label, "SBC-A:5060");
  // No result names this target, so its status stays unknown rather than ok.
  EXPECT_EQ(target->Status, "unknown");
  EXPECT_EQ(target->Evidence, std::vector<std::string>{"Configured target: SBC-A:5060"});
  // No cloud targets: no Internet node and no WAN edge.
  EXPECT_EQ(EdgeKeys(t), std::vector<std::string>{
                             "agent:local-scanner>target:sbc-a:5060>configured_target>udp"});
  EXPECT_TRUE(t.Devices.empty());
}

// Metadata values are trimmed before use, so "  branch " becomes the vantage branch and " PC-7 "
// becomes the scanner label; the agent ID keeps its spaces and case, and only its node ID is
// normalised to agent:front_desk.
TEST(BuildTopologyTest, HeaderAndScannerFromMetadata) {
  model::ScanContext ctx;
  ctx.Timestamp = model::Time{.unix_seconds = 1'800'000'000};
  ctx.Metadata = {{"vantage", "  branch "}, {"hostname", " PC-7 "}, {"platform", "windows"}};
  model::NetworkTopology t = BuildTopology("s", "Front Desk", {}, ctx, {});
  // A non-zero context timestamp is used as GeneratedAt unchanged.
  EXPECT_EQ(t.GeneratedAt, ctx.Timestamp);
  EXPECT_EQ(t.AgentID, "Front Desk");
  EXPECT_EQ(t.Vantage, "branch");
  ASSERT_EQ(t.Nodes->size(), 1u);
  EXPECT_EQ((*t.Nodes)[0].ID, "agent:front_desk");
  EXPECT_EQ((*t.Nodes)[0].Label, "PC-7");
  EXPECT_EQ((*t.Nodes)[0].Metadata.at("platform"), "windows");
  // With no targets, no cloud targets and no devices, Edges is left unset rather than set to an
  // empty list.
  EXPECT_FALSE(t.Edges);
}

TEST(BuildTopologyTest, IDForms) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"SBC-A:5060", "sbc-a:5060"},
      {"Main PBX", "main_pbx"},
      {" 10.20.30.40:5060 ", "10.20.30.40:5060"},
      {"a/b\\c#d?e&f", "a_b_c_d_e_f"},
      {"  ", "unknown"},
      {"ÄRZTE", "ärzte"},
  };
  for (const Case& c : cases) EXPECT_EQ(safeIDPart(c.in), c.want) << c.in;

  // Tags are trimmed and case-folded before matching, so " Phone-System " counts as a PBX tag, and
  // cloud alone decides nothing. A SIP-family protocol such as SIPS gives sip_endpoint when no tag
  // decides, and any other protocol gives target.
  struct TypeCase {
    Target target;
    std::string want;
  } types[] = {
      {{.Protocol = "tcp", .Tags = {"cloud", " Phone-System "}}, "pbx"},
      {{.Protocol = "tcp", .Tags = {"trunk", "pbx"}}, "sip_endpoint"},  // the first match decides
      {{.Protocol = "SIPS"}, "sip_endpoint"},
      {{.Protocol = "tcp"}, "target"},
      {{.Protocol = "https", .Tags = {"call_server"}}, "pbx"},
  };
  for (const TypeCase& c : types) EXPECT_EQ(topologyTypeForTarget(c.target), c.want);

  // Entries with an empty key are dropped, as are values that are blank or read 0 or false after
  // trimming; the rest are trimmed, so only d survives, with the value v.
  EXPECT_EQ(cleanMetadata({{"", "x"}, {"a", " 0 "}, {"b", "false"}, {"c", " "}, {"d", " v "}}),
            (std::map<std::string, std::string>{{"d", "v"}}));
}

// Every result that names the target counts, and the strongest status wins: fail and error become
// err, warn beats pass, a lone skip stays unknown, and results for other targets are ignored.
// Names match by host:port, by URL form in any case, or by label after trimming and case folding.
TEST(BuildTopologyTest, StatusStrengthAndMatching) {
  Target t{.Label = "Edge", .Host = "sbc.example", .Port = 5060};
  struct Case {
    std::vector<model::Result> results;
    std::string want;
  } cases[] = {
      {{MakeTargetResult("a", "warn", "sbc.example:5060"),
        MakeTargetResult("b", "pass", "sbc.example:5060")},
       "warn"},
      {{MakeTargetResult("a", "pass", "sbc.example"),
        MakeTargetResult("b", "fail", "sbc.example:5060")},
       "err"},
      {{MakeTargetResult("a", "pass", "x"), MakeTargetResult("b", "error", "", "", " edge ")},
       "err"},  // the label counts too
      {{MakeTargetResult("a", "skip", "sbc.example:5060")}, "unknown"},
      {{MakeTargetResult("a", "pass", "HTTPS://SBC.EXAMPLE:5060")}, "ok"},  // URL form, any case
      {{MakeTargetResult("a", "fail", "other:5060")}, "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(targetStatus(t, c.results), c.want);
}

// Targets with the same host and port merge into one node that keeps the first target's label and
// metadata. Each distinct protocol adds its own edge, a blank host adds nothing, and port 0 leaves
// the port out of both the ID and the metadata.
TEST(BuildTopologyTest, TargetNodesEdgesAndEvidence) {
  model::ScanContext ctx;
  ctx.Targets = std::vector<Target>{
      {.Label = "First",
       .Host = "pbx.example",
       .Port = 5060,
       .Protocol = "udp",
       .Required = true,
       .Tags = {"voip", "core"}},
      {.Label = "Second",
       .Host = "pbx.example",
       .Port = 5060,
       .Protocol = "udp"},  // same node and edge
      {.Label = "Third",
       .Host = "pbx.example",
       .Port = 5060,
       .Protocol = "tcp"},  // same node, own edge
      {.Label = "No host", .Host = "  ", .Port = 1},
      {.Label = "", .Host = "10.0.0.1", .Port = 0, .Protocol = "tcp"},
  };
  std::vector<model::Result> results;
  // Eight distinct summaries plus a repeat go in. The node keeps only six evidence lines, in
  // result order and formatted as "check: summary", and the "Configured target" line is not first
  // when results exist.
  for (int i = 0; i < 8; ++i) {
    results.push_back(
        MakeTargetResult("tcp_port", "pass", "pbx.example:5060", "reachable " + std::to_string(i)));
  }
  results.push_back(
      MakeTargetResult("tcp_port", "pass", "pbx.example:5060", "reachable 0"));  // a repeat
  model::NetworkTopology t = BuildTopology("s", "pc", results, ctx, {});

  EXPECT_EQ(NodeIDs(t),
            (std::vector<std::string>{"agent:pc", "target:pbx.example:5060", "target:10.0.0.1"}));
  const auto* n = Node(t, "target:pbx.example:5060");
  EXPECT_EQ(n->Label, "First");
  EXPECT_EQ(n->Type, "sip_endpoint");
  EXPECT_EQ(n->Status, "ok");
  EXPECT_EQ(n->Source, "configured_target");
  EXPECT_EQ(n->Evidence.size(), 6u);
  EXPECT_EQ(n->Evidence[0], "tcp_port: reachable 0");
  // Metadata comes from the first target only: required is written as true and the tags are joined
  // with commas.
  EXPECT_EQ(n->Metadata, (std::map<std::string, std::string>{{"host", "pbx.example"},
                                                             {"port", "5060"},
                                                             {"protocol", "udp"},
                                                             {"required", "true"},
                                                             {"tags", "voip,core"}}));
  // With port 0, required left false and no tags, the port, required and tags keys are all absent.
  EXPECT_EQ(Node(t, "target:10.0.0.1")->Metadata,
            (std::map<std::string, std::string>{{"host", "10.0.0.1"}, {"protocol", "tcp"}}));
  EXPECT_EQ(EdgeKeys(t),
            (std::vector<std::string>{"agent:pc>target:pbx.example:5060>configured_target>udp",
                                      "agent:pc>target:pbx.example:5060>configured_target>tcp",
                                      "agent:pc>target:10.0.0.1>configured_target>tcp"}));
}

// Cloud targets hang off one network:internet node placed between the scanner and them, with
// cloud:host:port IDs. The Internet node takes the strongest status among the cloud targets.
TEST(BuildTopologyTest, CloudTargetsBehindTheInternetNode) {
  model::ScanContext ctx;
  ctx.CloudTargets = {
      {.Label = "cproxy1-chi",
       .Host = "198.18.4.10",
       .Port = 2160,
       .Protocol = "tcp",
       .Tags = {"cloud"}},
      {.Label = "Provisioning", .Host = "prov.example", .Port = 443, .Protocol = "https"},
  };
  // The first result matches its target by host:port, the second only by its label.
  std::vector<model::Result> results = {
      MakeTargetResult("cloud_reachability", "pass", "198.18.4.10:2160", "ok"),
      MakeTargetResult("cloud_reachability", "warn", "", "slow", "Provisioning"),
  };
  model::NetworkTopology t = BuildTopology("s", "pc", results, ctx, {});
  EXPECT_EQ(NodeIDs(t),
            (std::vector<std::string>{"agent:pc", "network:internet", "cloud:198.18.4.10:2160",
                                      "cloud:prov.example:443"}));
  const auto* internet = Node(t, "network:internet");
  EXPECT_EQ(internet->Label, "Internet / WAN");
  EXPECT_EQ(internet->Type, "internet");
  EXPECT_EQ(internet->Status, "warn");  // the group status of the cloud targets
  EXPECT_EQ(internet->Evidence,
            std::vector<std::string>{"Cloud targets are configured as remote endpoints."});
  EXPECT_EQ(Node(t, "cloud:198.18.4.10:2160")->Source, "configured_cloud_target");
  EXPECT_EQ(EdgeKeys(t),
            (std::vector<std::string>{
                "agent:pc>network:internet>configured_path>wan path",
                "network:internet>cloud:198.18.4.10:2160>configured_cloud_target>tcp",
                "network:internet>cloud:prov.example:443>configured_cloud_target>https"}));
  EXPECT_EQ(
      (*t.Edges)[0].Evidence,
      std::vector<std::string>{"Cloud target checks use the scanner's current network path."});

  // A later fail for the provisioning target, written in URL form, raises the Internet node from
  // warn to err.
  results.push_back(MakeTargetResult("cloud_reachability", "fail", "https://prov.example:443"));
  EXPECT_EQ(Node(BuildTopology("s", "pc", results, ctx, {}), "network:internet")->Status, "err");
}

// Discovered devices become device:IP nodes linked to the scanner. Types map as voip_phone to
// ip_phone, access_point to switch, camera to unknown and server to target. Certainty maps as
// VERIFIED and INFERRED to ok, UNCONFIRMED to warn and none to unknown. A blank IP is dropped, and
// a repeated IP adds no second node.
TEST(BuildTopologyTest, DevicesMappedAndCertaintyColoured) {
  std::vector<model::DiscoveredDevice> devices = {
      {.IP = "10.0.0.20",
       .MAC = "00:04:f2:aa:bb:cc",
       .Vendor = "Poly (Polycom)",
       .DeviceType = "voip_phone",
       .Certainty = "INFERRED",
       .ConfidencePct = 50,
       .Evidence = std::vector<std::string>{"OUI: Poly (Polycom)"},
       .Limitations = "Identification based on passive observation only."},
      {.IP = "10.0.0.2",
       .Hostname = " ap-lobby ",
       .DeviceType = "access_point",
       .Certainty = "UNCONFIRMED",
       .ConfidencePct = 0},
      {.IP = "10.0.0.3", .DeviceType = "camera", .Certainty = "VERIFIED"},
      {.IP = "10.0.0.4", .DeviceType = "server"},
      {.IP = "10.0.0.1", .DeviceType = "gateway", .Certainty = "INFERRED"},
      {.IP = "10.0.0.1", .DeviceType = "switch", .Certainty = "INFERRED"},  // same IP again
      {.IP = "  ", .DeviceType = "voip_phone"},
  };
  model::ScanContext ctx;
  ctx.DeviceList = devices;
  model::NetworkTopology t = BuildTopology("s", "pc", {}, ctx, devices);

  struct Want {
    std::string id, label, type, status;
  } want[] = {
      {"agent:pc", "pc", "local", "ok"},
      {"device:10.0.0.20", "10.0.0.20", "ip_phone", "ok"},
      {"device:10.0.0.2", "ap-lobby", "switch", "warn"},
      {"device:10.0.0.3", "10.0.0.3", "unknown", "ok"},
      {"device:10.0.0.4", "10.0.0.4", "target", "unknown"},
      {"device:10.0.0.1", "10.0.0.1", "gateway", "ok"},
  };
  ASSERT_EQ(t.Nodes->size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const auto& n = (*t.Nodes)[i];
    EXPECT_EQ(n.ID, want[i].id);
    EXPECT_EQ(n.Label, want[i].label) << n.ID;
    EXPECT_EQ(n.Type, want[i].type) << n.ID;
    EXPECT_EQ(n.Status, want[i].status) << n.ID;
  }
  const auto* phone = Node(t, "device:10.0.0.20");
  EXPECT_EQ(phone->Source, "passive_discovery");
  EXPECT_EQ(phone->Evidence, std::vector<std::string>{"OUI: Poly (Polycom)"});
  // A confidence of 50 is stored as the text "50"; a zero confidence, as on the access point,
  // leaves the key out.
  EXPECT_EQ(phone->Metadata.at("confidence_pct"), "50");
  EXPECT_FALSE(Node(t, "device:10.0.0.2")->Metadata.contains("confidence_pct"));

  ASSERT_TRUE(t.Edges);
  EXPECT_EQ(t.Edges->size(), 5u);  // the repeated IP gives no second edge
  // Edge 1 leads to the UNCONFIRMED access point and carries its warn status.
  EXPECT_EQ((*t.Edges)[1].Status, "warn");
  EXPECT_EQ((*t.Edges)[1].Label, "observed local");
  EXPECT_EQ((*t.Edges)[1].Type, "observed_lan");

  ASSERT_EQ(t.Devices.size(), 6u);  // every device with an IP, repeats included
  EXPECT_EQ(t.Devices[0].DeviceClass, "ip_phone");
  EXPECT_EQ(t.Devices[0].DiscoveryScope, "passive_local");
  EXPECT_EQ(t.Devices[0].ConfidencePct, 50);
  EXPECT_EQ(t.Devices[1].DeviceClass, "switch");
  // The device list keeps the raw hostname with its spaces, unlike the node label, which is
  // trimmed.
  EXPECT_EQ(t.Devices[1].Hostname, " ap-lobby ");
  EXPECT_EQ(t.Devices[5].DeviceClass, "switch");
}

}  // namespace
}  // namespace corvane::topology
