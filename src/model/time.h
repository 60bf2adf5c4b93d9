// An instant together with the UTC offset it was observed in, as scans record times:
// RFC 3339 with the local offset and up to nine fraction digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace corvane::model {

struct Time {
  /// Seconds since 1970-01-01T00:00:00Z. The default is the zero time 0001-01-01T00:00:00Z,
  /// which a time that was never set reads as.
  int64_t unix_seconds = -62135596800;
  int32_t nanos = 0;           // 0 to 999,999,999
  int32_t offset_seconds = 0;  // east of UTC

  friend bool operator==(const Time&, const Time&) = default;
};

/// The current instant in the local time zone.
Time Now();

/// Whole milliseconds from `from` to `to`, truncated toward zero.
int64_t MillisecondsBetween(const Time& from, const Time& to);

/// RFC 3339: "2026-12-15T06:01:02.5+01:00"; "Z" for a zero offset; fraction digits with
/// trailing zeros removed and no fraction when it is zero.
std::string FormatRFC3339(const Time& t);

/// Reads the form FormatRFC3339 writes (any fraction length up to nine digits, "Z" or
/// "z" or a "+hh:mm"/"-hh:mm" offset). Keeps the offset, so formatting again gives the
/// same text.
Expected<Time> ParseRFC3339(std::string_view text);

}  // namespace corvane::model
