// The diagnostic log: structured messages with named attributes, one line each in the common
// key=value form, written to a stream (standard error in the programs). Not shown to users.
//
//   time=2026-12-15T06:01:02.5+01:00 level=WARN msg="diagnostic rule pack load failed" error="..."
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace corvane::log {

using Attrs = std::vector<std::pair<std::string, std::string>>;

class DiagLog {
 public:
  /// Writes to `out`, which must outlive the log. Lines are written whole, one at a time.
  explicit DiagLog(std::ostream& out) : out_(&out) {}

  void Info(const std::string& msg, const Attrs& attrs = {});
  void Warn(const std::string& msg, const Attrs& attrs = {});

 private:
  void Write(const char* level, const std::string& msg, const Attrs& attrs);
  std::ostream* out_;
  std::mutex mu_;
};

/// A value as logfmt writes it: bare when it has no blank, quote, '=' or control character
/// and is not empty; otherwise double-quoted with escapes.
std::string LogfmtValue(const std::string& value);

}  // namespace corvane::log
