// The log entries sent with an uploaded scan: one per result, carrying the result's status,
// identity and whole evidence, so the backend can index a scan's outcomes line by line.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "model/json.h"
#include "model/scan_result.h"

namespace corvane::upload {

struct LogEntry {
  std::string Timestamp;  // RFC 3339; omitted when empty
  std::string Level;      // "error", "warn" or "info"
  std::string Source;     // always "corvane_scanner"
  std::string Message;
  std::string ScanID;                               // omitted when empty
  std::map<std::string, model::OrderedJSON> Extra;  // omitted when empty; keys in byte order

  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

/// The entry of `result`: its time is the result's completion time, else the scan's, else
/// `now` (which should be in UTC). Extra holds "certainty", "check_id", "check_name",
/// "duration_ms", "evidence" (null when the result has none), "severity", "status", "target"
/// and "target_label".
LogEntry LogEntryOf(const model::Result& result, const model::ScanResult& scan,
                    const model::Time& now);

/// One entry per result of `scan`, in result order, passing results included.
std::vector<LogEntry> AllResultLogEntries(const model::ScanResult& scan);

model::OrderedJSON ToJSON(const LogEntry& entry);

}  // namespace corvane::upload
