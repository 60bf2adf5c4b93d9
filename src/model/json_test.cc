/*
 * Checks that a scan result survives conversion to JSON text and back. Output is compared with a
 * stored golden file, read and written again to the same bytes, and checked for number forms,
 * omitted and null fields, and key order. Reading is checked to reject malformed text with
 * messages that name the failing path. Most tests start from FullScanFixture and pass through
 * WriteScanResult and then ReadScanResult; the depth tests tie the reader's kMaxJSONDepth cap to
 * the writer's stack-based output of evidence.
 */
#include "model/json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "model/scan_fixture.h"
#include "net/file.h"
#include "tests/support/test_data.h"

namespace corvane::model {
namespace {

std::string GoldenPath() { return testing::TestDataPath("scan_full.json"); }

TEST(ScanJSONTest, FullScanMatchesGolden) {
  // The newline is added because the golden file ends with one and WriteScanResult's output does
  // not; indent 2 keeps the stored file readable line by line.
  std::string got = WriteScanResult(FullScanFixture(), 2) + "\n";
  // With CORVANE_UPDATE_GOLDEN set, the current output overwrites the golden file before the
  // comparison, so that run passes and the new bytes become the reference.
  if (std::getenv("CORVANE_UPDATE_GOLDEN")) std::ofstream(GoldenPath()) << got;
  // An unreadable golden file becomes text that cannot match, so the test fails with a diff
  // instead of aborting.
  EXPECT_EQ(got, net::ReadFile(GoldenPath()).value_or("unreadable golden file"));
}

TEST(ScanJSONTest, ReadingAndWritingAgainGivesTheSameBytes) {
  // Indent -1 is the compact layout and 2 the indented one; both must round-trip.
  for (int indent : {-1, 2}) {
    std::string first = WriteScanResult(FullScanFixture(), indent);
    auto read = ReadScanResult(first);
    ASSERT_TRUE(read) << read.error().message;
    // Comparing bytes rather than values also catches changes in key order, omission and number
    // form.
    EXPECT_EQ(WriteScanResult(*read, indent), first);
  }
}

TEST(ScanJSONTest, EvidenceKeepsIntegersFloatsAndRecords) {
  auto read = ReadScanResult(WriteScanResult(FullScanFixture()));
  ASSERT_TRUE(read);
  // In the fixture, the result at index 1 carries numeric evidence and the one at index 2 carries
  // device records.
  const Evidence& ev = read->Results->at(1).Evidence;
  // An integer must stay an integer after the round trip, not come back as a float.
  EXPECT_TRUE(ev.at("samples").is_number_integer());
  EXPECT_EQ(ev.at("samples").get<int64_t>(), 5);
  EXPECT_TRUE(ev.at("latency_mean_ms").is_number_float());
  EXPECT_EQ(ev.at("latency_mean_ms").get<double>(), 160.4);
  // 1.0 is written "1", its shortest form, and reads back as that number.
  EXPECT_EQ(ev.at("jitter_ms").get<double>(), 1.0);
  // Device records stored as evidence are decoded with DevicesFromJSON and must equal the
  // fixture's own list.
  auto devices = DevicesFromJSON(read->Results->at(2).Evidence.at("devices"));
  ASSERT_TRUE(devices);
  EXPECT_EQ(*devices, FullScanFixture().DeviceList);
}

TEST(ScanJSONTest, FloatsAreWrittenInTheShortestFormThatReadsBack) {
  struct Case {
    double value;
    std::string text;
  } cases[] = {
      {2.0, "2"},
      {0.1, "0.1"},
      {160.4, "160.4"},
      {-3.5, "-3.5"},
      {1e22, "1e+22"},
      {1e-7, "1e-07"},
      {0.30000000000000004, "0.30000000000000004"},
      {-0.0, "-0"},
  };
  for (const auto& c : cases) {
    Result r;
    // The integer 2 sits beside each float so the expected text shows both forms; evidence is a
    // std::map, so "f" is written before "i".
    r.Evidence = {{"f", c.value}, {"i", int64_t{2}}};
    // The default indent is compact, which is why the searched text has no spaces.
    std::string text = WriteScanResult(ScanResult{.Results = std::vector<Result>{r}});
    EXPECT_NE(text.find("\"evidence\":{\"f\":" + c.text + ",\"i\":2}"), std::string::npos)
        << c.value << " in " << text;
    // Also through the document form, as the upload's log batch is written.
    EXPECT_EQ(WriteJSON(OrderedJSON{{"f", c.value}}), "{\"f\":" + c.text + "}");
    auto read = ReadScanResult(text);
    ASSERT_TRUE(read) << read.error().message;
    // The double must come back exactly, so 0.30000000000000004 must not collapse to 0.3.
    EXPECT_EQ(read->Results->at(0).Evidence.at("f").get<double>(), c.value);
  }
  // Both percentages go through FloatOmit; the latency and jitter fields are zero and so are left
  // out.
  Thresholds t{.PacketLossWarnPct = 2.0, .PacketLossFailPct = 10.5};
  EXPECT_EQ(WriteJSON(ToJSON(t)), R"({"packet_loss_warn_pct":2,"packet_loss_fail_pct":10.5})");
}

TEST(ScanJSONTest, ProbeTokenIsNeverWritten) {
  // The fixture's scan context holds a probe token, and neither its value nor its key may reach
  // the text.
  std::string text = WriteScanResult(FullScanFixture());
  EXPECT_EQ(text.find("secret-probe-token"), std::string::npos);
  EXPECT_EQ(text.find("probe_token"), std::string::npos);
}

TEST(ScanJSONTest, EmptyScanUsesNullAndOmission) {
  ScanResult s;
  // Targets and AvailableChecks are set to empty lists, while Findings, ErrorReport and Results
  // stay unset; the checks below show how the two cases differ.
  s.ScanContext.Targets = std::vector<Target>{};
  s.AvailableChecks = std::vector<CheckMetadata>{};
  s.ScanContext.ProbeToken = "tok";
  OrderedJSON j = ToJSON(s);
  EXPECT_TRUE(j["findings"].is_null());
  EXPECT_TRUE(j["error_report"].is_null());
  EXPECT_TRUE(j["results"].is_null());
  // A present but empty list is written as [], and only an unset one as null.
  EXPECT_EQ(j["available_checks"], OrderedJSON::array());
  // Fields written with ListOmit disappear entirely when empty.
  EXPECT_FALSE(j.contains("diagnostic_rule_packs"));
  EXPECT_FALSE(j.contains("device_list"));
  EXPECT_EQ(j["scan_context"]["targets"], OrderedJSON::array());
  // Every threshold is zero and omitted, leaving an empty object.
  EXPECT_EQ(j["scan_context"]["thresholds"], OrderedJSON::object());
  // A default time formats as the first instant of year 1.
  EXPECT_EQ(j["scan_started_at"], "0001-01-01T00:00:00Z");
  EXPECT_TRUE(j["topology"]["nodes"].is_null());

  std::vector<std::string> keys;
  // OrderedJSON keeps insertion order, so items() yields keys in the order Fields(ScanResult)
  // writes them, minus the omitted ones.
  for (const auto& item : j.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "schema_version", "scan_id", "scan_started_at", "scan_completed_at",
                "scanner_version", "template_name", "template_version", "hostname", "platform",
                "agent_id", "mode", "scan_context", "available_checks", "findings", "error_report",
                "summary", "results", "topology", "upload_status"}));
}

TEST(ScanJSONTest, EmptyResultFieldsAreOmittedButModeAndVerificationStay) {
  Result r;
  r.CheckID = "dns";
  // A Result with only CheckID set shows which fields are dropped when empty and which stay as
  // empty strings.
  OrderedJSON j = ToJSON(r);
  for (const char* key : {"certainty", "remediation", "limitations", "follow_up", "target",
                          "target_label", "evidence", "tags"}) {
    EXPECT_FALSE(j.contains(key)) << key;
  }
  EXPECT_EQ(j["verification"], "");
  EXPECT_EQ(j["mode"], "");
}

TEST(ScanJSONTest, ReadingRejectsWrongTypesAndBadText) {
  struct Case {
    // Text the parser rejects gives "parse scan:"; type errors give "read scan:" followed by a
    // dotted, indexed path to the value.
    std::string text, want;
  } cases[] = {
      {"not json", "parse scan: "},
      {"[1]", "read scan: want object, got array"},
      {R"({"summary":{"total":"3"}})", "read scan: summary.total: want integer, got string"},
      {R"({"summary":{"total":1.5}})", "read scan: summary.total: want integer, got number"},
      {R"({"results":[{"duration_ms":true}]})",
       "read scan: results[0].duration_ms: want integer, got boolean"},
      {R"({"scan_started_at":"yesterday"})", "read scan: scan_started_at: parse time"},
      {R"({"scan_context":{"thresholds":{"packet_loss_warn_pct":"2"}}})",
       "read scan: scan_context.thresholds.packet_loss_warn_pct: want number, got string"},
      {R"({"results":{}})", "read scan: results: want list, got object"},
      // numbers a double cannot hold
      {R"({"summary":{"total":1e400}})", "parse scan: [json.exception.out_of_range.406]"},
      {R"({"results":[{"duration_ms":-1e999}]})", "parse scan: [json.exception.out_of_range"},
      // integers beyond 64 bits, in a single field and in a list alike
      {R"({"summary":{"total":18446744073709551615}})",
       "read scan: summary.total: want 64-bit integer"},
      {R"({"topology":{"devices":[{"open_ports":[22,18446744073709551615]}]}})",
       "read scan: topology.devices[0].open_ports[1]: want 64-bit integer"},
      // a day the month does not have
      {R"({"scan_started_at":"2026-02-31T10:00:00Z"})", "read scan: scan_started_at: parse time"},
      // evidence nested too deep
      {R"({"results":[{"evidence":{"x":)" + std::string(300, '[') + std::string(300, ']') + "}}]}",
       "parse scan: nested deeper than 256 levels"},
      {std::string(100'000, '[') + std::string(100'000, ']'),
       "parse scan: nested deeper than 256 levels"},
  };
  for (const auto& c : cases) {
    auto r = ReadScanResult(c.text);
    ASSERT_FALSE(r) << c.text;
    // rfind(want, 0) == 0 is a prefix test, so only the start of each message is fixed.
    EXPECT_EQ(r.error().message.rfind(c.want, 0), 0u) << r.error().message;
  }
}

TEST(ScanJSONTest, DeepEvidenceIsReadUpToTheCapAndWrittenWithoutRecursion) {
  auto nested = [](int depth) {
    std::string text = R"({"results":[{"evidence":{"x":)";
    text += std::string(depth, '[') + "1" + std::string(depth, ']');
    return text + "}}]}";
  };
  // The scan object, the list, the result, the evidence: four levels before the value.
  auto r = ReadScanResult(nested(kMaxJSONDepth - 4));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(ReadScanResult(nested(kMaxJSONDepth)));

  // Evidence built in memory has no cap; writing it must not exhaust the stack. (Built in
  // place: copying a tree this deep would itself recurse.)
  nlohmann::json deep = nlohmann::json::array();
  nlohmann::json* inner = &deep;
  // The pointer moves into each new array, so the root plus 199,999 nested arrays make 200,000
  // levels with no copy.
  for (int i = 1; i < 200'000; ++i) inner = &inner->emplace_back(nlohmann::json::array());
  inner->push_back(1);
  ScanResult scan;
  // emplace() turns the unset Results into an empty vector, and emplace_back() adds a default
  // Result to hold the evidence.
  scan.Results.emplace().emplace_back().Evidence["x"] = std::move(deep);
  const std::string text = WriteScanResult(scan);
  // Each array holds one element, so no commas appear and the brackets run unbroken around the 1.
  EXPECT_NE(text.find(std::string(200'000, '[') + "1" + std::string(200'000, ']')),
            std::string::npos);
}

TEST(ScanJSONTest, ReadingIgnoresUnknownKeysAndAcceptsNull) {
  // Unknown keys are skipped, and null is accepted for lists, maps and the thresholds object.
  auto r = ReadScanResult(R"({"scan_id":"crv_1","extra":{"x":1},"results":null,"device_list":null,)"
                          R"("scan_context":{"metadata":null,"thresholds":null}})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->ScanID, "crv_1");
  // A null results list stays unset rather than becoming an empty list, matching how the writer
  // emits null.
  EXPECT_FALSE(r->Results);
  // A null device_list is read as an empty vector.
  EXPECT_TRUE(r->DeviceList.empty());
}

}  // namespace
}  // namespace corvane::model
