// The events of `corvane ui` on their way to the browsers' server-sent-event streams. Each
// event gets the next number; a stream waits for events after the last number it sent. The
// hub keeps the latest kKept events, enough for a scan's dozen progress events and its upload
// event; a stream that falls further behind continues with the oldest one kept.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::ui {

struct HubEvent {
  uint64_t id = 0;
  std::string name;
  std::string data;  // JSON, one line
};

class EventHub {
 public:
  static constexpr size_t kKept = 256;

  /// Adds an event and wakes the waiting streams; returns its number.
  uint64_t Publish(std::string name, std::string data);
  /// The number of the latest event (0 before the first).
  uint64_t LastID() const;
  /// The events after `after`, waiting up to `wait` for one; empty when none came. Nullopt
  /// once the hub is closed.
  std::optional<std::vector<HubEvent>> WaitAfter(uint64_t after, std::chrono::milliseconds wait);
  /// Wakes every stream for good (the server is stopping).
  void Close();

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<HubEvent> events_;
  uint64_t last_id_ = 0;
  bool closed_ = false;
};

/// One event in the text/event-stream format ("id:", "event:", "data:", blank line).
std::string FormatServerSentEvent(const HubEvent& event);

}  // namespace corvane::ui
