/*
 * Formats diagnostic messages as single logfmt lines of time, level, message and attributes,
 * quoting values that would break the line, and writes each line under a mutex.
 */
#include "log/diag_log.h"

#include "base/quote.h"
#include "model/time.h"

namespace corvane::log {

std::string LogfmtValue(const std::string& value) {
  bool bare = !value.empty();
  for (unsigned char c : value) {
    // Bytes compare unsigned, so UTF-8 bytes above 0x7f stay bare; an empty value is quoted so it
    // still shows as "".
    if (c <= ' ' || c == '"' || c == '=' || c == 0x7f) bare = false;
  }
  return bare ? value : Quote(value);
}

void DiagLog::Info(const std::string& msg, const Attrs& attrs) { Write("INFO", msg, attrs); }
void DiagLog::Warn(const std::string& msg, const Attrs& attrs) { Write("WARN", msg, attrs); }

void DiagLog::Write(const char* level, const std::string& msg, const Attrs& attrs) {
  std::string line =
      "time=" + model::FormatRFC3339(model::Now()) + " level=" + level + " msg=" + LogfmtValue(msg);
  for (const auto& [key, value] : attrs) line += " " + key + "=" + LogfmtValue(value);
  line += "\n";
  // The line is built before locking, so only the write and flush are serialised.
  std::lock_guard lock(mu_);
  *out_ << line << std::flush;
}

}  // namespace corvane::log
