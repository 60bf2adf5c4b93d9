/*
 * Publish numbers each event under the mutex, trims the queue to kKept and then wakes every
 * waiter. WaitAfter sleeps until a newer number arrives, Close is called or the wait runs out,
 * then copies the kept events past the caller's number; on a timeout that copy is empty.
 */
#include "ui/event_hub.h"

#include <fmt/format.h>

namespace corvane::ui {

uint64_t EventHub::Publish(std::string name, std::string data) {
  uint64_t id;
  {
    std::lock_guard lock(mu_);
    id = ++last_id_;
    events_.push_back({id, std::move(name), std::move(data)});
    if (events_.size() > kKept) events_.pop_front();
  }
  // Notifying after the lock is released lets woken waiters take the mutex at once.
  cv_.notify_all();
  return id;
}

uint64_t EventHub::LastID() const {
  std::lock_guard lock(mu_);
  return last_id_;
}

std::optional<std::vector<HubEvent>> EventHub::WaitAfter(uint64_t after,
                                                         std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, wait, [&] { return closed_ || last_id_ > after; });
  if (closed_) return std::nullopt;
  std::vector<HubEvent> out;
  for (const HubEvent& e : events_) {
    if (e.id > after) out.push_back(e);
  }
  return out;
}

void EventHub::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

std::string FormatServerSentEvent(const HubEvent& event) {
  // The data is one line of JSON; a line break inside would end the field early.
  std::string data = event.data;
  for (char& c : data) {
    // Valid JSON can hold raw line breaks only between tokens, so turning them into spaces keeps
    // the value intact.
    if (c == '\n' || c == '\r') c = ' ';
  }
  return fmt::format("id: {}\nevent: {}\ndata: {}\n\n", event.id, event.name, data);
}

}  // namespace corvane::ui
