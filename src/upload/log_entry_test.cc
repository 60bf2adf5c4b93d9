/*
 * Tests how one scan result becomes an upload log entry: the message and level chosen, the
 * fallback chain for the timestamp, and the JSON shape with its key order. Each test builds
 * model::Result and model::ScanResult values by hand, or takes the full fixture, and calls
 * LogEntryOf, AllResultLogEntries or ToJSON directly.
 */
#include "upload/log_entry.h"

#include <gtest/gtest.h>

#include "model/scan_fixture.h"

namespace corvane::upload {
namespace {

// Callers must pass valid RFC 3339 text, because the parse result is dereferenced without a check.
model::Time At(const char* text) { return *model::ParseRFC3339(text); }

TEST(LogEntryTest, MessageAndLevel) {
  struct Case {
    const char* summary;
    const char* name;
    const char* id;
    const char* status;
    const char* label;
    const char* target;
    const char* message;
    const char* level;
  };
  const Case cases[] = {
      {"", "DNS Resolution", "dns", "fail", "", "gw1", "gw1: DNS Resolution reported fail",
       "error"},
      {"", "", "dns", "error", "", "", "dns reported error", "error"},
      {"slow", "Latency", "latency", "warn", "SBC", "198.18.4.11:5060", "SBC: slow", "warn"},
      {"all good", "NTP", "ntp", "pass", "", "", "all good", "info"},
      {"", "STUN", "stun", "skip", "", "stun.example:3478", "stun.example:3478: STUN reported skip",
       "info"},
  };
  // One scan with an ID is shared by all cases, and every case expects that ID copied into the
  // entry.
  model::ScanResult scan;
  scan.ScanID = "crv_0123456789";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    model::Result r;
    r.Summary = c.summary;
    r.CheckName = c.name;
    r.CheckID = c.id;
    r.Status = c.status;
    r.TargetLabel = c.label;
    r.Target = c.target;
    LogEntry e = LogEntryOf(r, scan, At("2026-12-15T06:00:00Z"));
    EXPECT_EQ(e.Message, c.message);
    EXPECT_EQ(e.Level, c.level);
    EXPECT_EQ(e.Source, "corvane_scanner");
    EXPECT_EQ(e.ScanID, "crv_0123456789");
  }
}

// Neither time is set at first, so `now` is used, printed as ".25Z" with trailing zeros dropped.
TEST(LogEntryTest, TimestampFallsBackFromResultToScanToNow) {
  model::ScanResult scan;
  model::Result r;
  const model::Time now = At("2026-12-15T06:00:00.25Z");
  EXPECT_EQ(LogEntryOf(r, scan, now).Timestamp, "2026-12-15T06:00:00.25Z");
  scan.ScanCompletedAt = At("2026-12-15T07:01:40.500+01:00");
  // The scan's offset of +01:00 is kept rather than converted to UTC, and ".500" shrinks to ".5".
  EXPECT_EQ(LogEntryOf(r, scan, now).Timestamp, "2026-12-15T07:01:40.5+01:00");
  r.CompletedAt = At("2026-12-15T07:01:39.123456789+01:00");
  // Once the result has its own time it wins over the scan's, with all nine fraction digits kept.
  EXPECT_EQ(LogEntryOf(r, scan, now).Timestamp, "2026-12-15T07:01:39.123456789+01:00");
}

TEST(LogEntryTest, JSONFormCarriesTheResultWhole) {
  model::ScanResult scan = model::FullScanFixture();
  std::vector<LogEntry> entries = AllResultLogEntries(scan);
  ASSERT_EQ(entries.size(), scan.Results->size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const model::Result& r = scan.Results->at(i);
    model::OrderedJSON j = ToJSON(entries[i]);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    // Top-level keys keep this fixed order, while the keys of "extra" come out in byte order from
    // the std::map.
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "source", "message", "scan_id",
                                              "extra"}));
    std::vector<std::string> extra_keys;
    for (const auto& [k, v] : j["extra"].items()) extra_keys.push_back(k);
    EXPECT_EQ(extra_keys, (std::vector<std::string>{"certainty", "check_id", "check_name",
                                                    "duration_ms", "evidence", "severity", "status",
                                                    "target", "target_label"}));
    EXPECT_EQ(j["extra"]["check_id"], r.CheckID);
    EXPECT_EQ(j["extra"]["duration_ms"], r.DurationMS);
    // The evidence must equal the result's own JSON evidence, so it is carried whole rather than
    // summarised.
    EXPECT_EQ(j["extra"]["evidence"], model::ToJSON(r)["evidence"]);
  }

  model::Result bare;
  bare.Status = "pass";
  model::ScanResult empty;
  // An empty scan has an empty ScanID, so "scan_id" is left out. Empty strings inside "extra",
  // such as target_label, stay in as "".
  model::OrderedJSON j = ToJSON(LogEntryOf(bare, empty, model::Time{}));
  EXPECT_FALSE(j.contains("scan_id"));
  EXPECT_TRUE(j["extra"]["evidence"].is_null());
  EXPECT_EQ(j["extra"]["target_label"], "");
}

}  // namespace
}  // namespace corvane::upload
