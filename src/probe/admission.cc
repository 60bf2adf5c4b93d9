/*
 * Implements the admission limits. SessionSlots counts running sessions in total and per source
 * under one mutex, and each Ticket gives its slot back from its destructor; RateLimiter keeps a
 * token bucket per source plus one shared bucket, and a datagram is allowed only when both hold a
 * whole token.
 */
#include "probe/admission.h"

#include <algorithm>

namespace corvane::probe {

SessionSlots::Ticket::~Ticket() {
  if (owner_ != nullptr) owner_->Release(source_);
}

std::optional<SessionSlots::Ticket> SessionSlots::Acquire(const std::string& source) {
  std::lock_guard lock(mu_);
  // operator[] adds a zero entry for a new source, which is erased again on refusal so refused
  // sources leave no entry behind.
  size_t& mine = by_source_[source];
  if (in_use_ >= total_ || mine >= per_source_) {
    if (mine == 0) by_source_.erase(source);
    return std::nullopt;
  }
  ++mine;
  ++in_use_;
  return std::optional<Ticket>(std::in_place, this, source);
}

void SessionSlots::Release(const std::string& source) {
  std::lock_guard lock(mu_);
  --in_use_;
  auto it = by_source_.find(source);
  if (it != by_source_.end() && --it->second == 0) by_source_.erase(it);
}

RateLimiter::RateLimiter(double burst_per_source, double rate_per_source, double rate_total,
                         size_t max_sources)
    : burst_(burst_per_source),
      rate_(rate_per_source),
      rate_total_(rate_total),
      max_sources_(max_sources),
      total_{rate_total, Clock::now()} {}

// Example: burst 5, rate 2 per second, 1 token, 1.5s later gives min(5, 1 + 3) = 4. A now not
// after updated changes nothing.
void RateLimiter::refill(Bucket& b, double burst, double rate, Clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - b.updated).count();
  if (seconds > 0) {
    b.tokens = std::min(burst, b.tokens + seconds * rate);
    b.updated = now;
  }
}

bool RateLimiter::Allow(const std::string& source, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = sources_.find(source);
  if (it == sources_.end()) {
    // When the table is full, sources whose buckets have refilled to burst are dropped, since a
    // fresh entry would start the same; if none can go, the new source is refused.
    if (sources_.size() >= max_sources_) {
      // Forget sources whose bucket has refilled: they are as good as new.
      for (auto old = sources_.begin(); old != sources_.end();) {
        refill(old->second, burst_, rate_, now);
        old = old->second.tokens >= burst_ ? sources_.erase(old) : std::next(old);
      }
      if (sources_.size() >= max_sources_) return false;
    }
    it = sources_.emplace(source, Bucket{burst_, now}).first;
  }
  // The shared bucket uses rate_total_ as its burst, so it holds at most one second of total
  // traffic.
  refill(total_, rate_total_, rate_total_, now);
  refill(it->second, burst_, rate_, now);
  if (total_.tokens < 1 || it->second.tokens < 1) return false;
  total_.tokens -= 1;
  it->second.tokens -= 1;
  return true;
}

}  // namespace corvane::probe
