// The application log "corvane-app.log" in the data directory: a plain-text record of each run
// for the technician, one line per message:
//
//   [2025-03-04 09:15:02] INFO   Scan saved to local store
//
// local time without zone, the level left-aligned in five characters, two blanks, the message.
// The file is opened for appending (created 0644 when missing); each line is one write, so
// lines never interleave. When the file cannot be opened, logging does nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/time.h"
#include "net/file.h"

namespace corvane::app {

inline constexpr char kAppLogName[] = "corvane-app.log";

/// The line for `message` at `local` (its own offset is the local zone's). Line breaks in the
/// message are written as "\n" and "\r", so outside text cannot forge further lines.
std::string FormatLogLine(const model::Time& local, std::string_view level,
                          std::string_view message);

class AppLog {
 public:
  /// A log that does nothing.
  AppLog() = default;
  /// Opens kAppLogName in `data_dir`; the log does nothing when that fails.
  static AppLog Open(const std::string& data_dir);

  bool is_open() const { return file_.has_value(); }

  void Info(std::string_view message) { Write("INFO", message); }
  void Warn(std::string_view message) { Write("WARN", message); }
  void Error(std::string_view message) { Write("ERROR", message); }

 private:
  void Write(std::string_view level, std::string_view message);
  std::optional<net::AppendFile> file_;
};

}  // namespace corvane::app
