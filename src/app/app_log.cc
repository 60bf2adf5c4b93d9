#include "app/app_log.h"

#include <fmt/format.h>

#include <chrono>

namespace corvane::app {
namespace {

std::string OneLine(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (char c : message) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string FormatLogLine(const model::Time& local, std::string_view level,
                          std::string_view message) {
  using namespace std::chrono;
  const int64_t wall = local.unix_seconds + local.offset_seconds;
  const sys_seconds at{seconds(wall)};
  const sys_days day = floor<days>(at);
  const year_month_day ymd(day);
  const hh_mm_ss hms(at - day);
  const std::string stamp = fmt::format(
      "{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", int(ymd.year()), unsigned(ymd.month()),
      unsigned(ymd.day()), hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  return fmt::format("[{}] {:<5}  {}\n", stamp, level, OneLine(message));
}

AppLog AppLog::Open(const std::string& data_dir) {
  AppLog log;
  // A fresh data directory does not exist yet; without it the log would silently stay off.
  if (!net::MakeDirs(data_dir, 0755)) return log;
  auto file = net::AppendFile::Open(net::PathJoin(data_dir, kAppLogName), 0644);
  if (file) log.file_.emplace(std::move(*file));
  return log;
}

void AppLog::Write(std::string_view level, std::string_view message) {
  if (!file_) return;
  // A line that cannot be written is lost; the log has no other place to report it.
  (void)file_->Append(FormatLogLine(model::Now(), level, message));
}

}  // namespace corvane::app
