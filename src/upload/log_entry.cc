/*
 * Turns each scan result into a log entry for the backend's batch endpoint, and encodes entries as
 * JSON. LogEntryOf takes the result's completion time, else the scan's, else a supplied now. It
 * maps the status to a level, builds a message from the target and summary, and copies result
 * fields into Extra, reusing the model's JSON for the evidence. AllResultLogEntries computes one
 * UTC fallback time for the whole scan, so every entry without a time of its own shares it. ToJSON
 * leaves out an empty timestamp, scan id or extra.
 */
#include "upload/log_entry.h"

#include <fmt/format.h>

#include "model/enums.h"

namespace corvane::upload {
namespace {

// Unset means both the seconds equal a default Time's and the nanoseconds are zero; the offset is
// not compared.
bool IsSet(const model::Time& t) {
  return !(t.unix_seconds == model::Time{}.unix_seconds && t.nanos == 0);
}

std::string LevelOf(const std::string& status) {
  // Both fail and error become "error"; any status not named here, known or not, becomes "info".
  if (status == model::status::kFail || status == model::status::kError) return "error";
  if (status == model::status::kWarn) return "warn";
  return "info";
}

std::string MessageOf(const model::Result& r) {
  std::string message = r.Summary;
  // Without a summary the message names the check: an empty CheckName, CheckID "tls" and status
  // "fail" give "tls reported fail".
  if (message.empty()) {
    message =
        fmt::format("{} reported {}", r.CheckName.empty() ? r.CheckID : r.CheckName, r.Status);
  }
  const std::string& where = r.TargetLabel.empty() ? r.Target : r.TargetLabel;
  // The label is preferred over the raw target, giving for example "db1: tls reported fail".
  if (!where.empty()) message = fmt::format("{}: {}", where, message);
  return message;
}

}  // namespace

LogEntry LogEntryOf(const model::Result& r, const model::ScanResult& scan, const model::Time& now) {
  const model::Time& at = IsSet(r.CompletedAt)          ? r.CompletedAt
                          : IsSet(scan.ScanCompletedAt) ? scan.ScanCompletedAt
                                                        : now;
  // The model's own encoding of the evidence, so records in it read as they do in the scan.
  model::OrderedJSON result_json = model::ToJSON(r);
  // A result whose encoding has no "evidence" key gets a JSON null in Extra.
  auto evidence = result_json.find("evidence");

  LogEntry e;
  e.Timestamp = model::FormatRFC3339(at);
  e.Level = LevelOf(r.Status);
  e.Source = "corvane_scanner";
  e.Message = MessageOf(r);
  e.ScanID = scan.ScanID;
  e.Extra = {
      {"certainty", r.Certainty},
      {"check_id", r.CheckID},
      {"check_name", r.CheckName},
      {"duration_ms", r.DurationMS},
      {"evidence", evidence == result_json.end() ? model::OrderedJSON(nullptr) : *evidence},
      {"severity", r.Severity},
      {"status", r.Status},
      {"target", r.Target},
      {"target_label", r.TargetLabel},
  };
  return e;
}

std::vector<LogEntry> AllResultLogEntries(const model::ScanResult& scan) {
  std::vector<LogEntry> entries;
  // No results give an empty vector, and UploadLogsBatch then sends nothing.
  if (!scan.Results) return entries;
  model::Time now = model::Now();
  now.offset_seconds = 0;  // the fallback time is written in UTC
  entries.reserve(scan.Results->size());
  for (const model::Result& r : *scan.Results) entries.push_back(LogEntryOf(r, scan, now));
  return entries;
}

model::OrderedJSON ToJSON(const LogEntry& e) {
  model::OrderedJSON j = model::OrderedJSON::object();
  // Level, source and message are always written; an empty timestamp or scan id is left out rather
  // than sent as an empty string.
  if (!e.Timestamp.empty()) j["timestamp"] = e.Timestamp;
  j["level"] = e.Level;
  j["source"] = e.Source;
  j["message"] = e.Message;
  if (!e.ScanID.empty()) j["scan_id"] = e.ScanID;
  if (!e.Extra.empty()) {
    model::OrderedJSON extra = model::OrderedJSON::object();
    for (const auto& [key, value] : e.Extra) extra[key] = value;
    j["extra"] = std::move(extra);
  }
  return j;
}

}  // namespace corvane::upload
