// Admission limits of corvane-probe: how many sessions run at once per source and in total,
// and how fast one source (and all together) may make it send datagrams.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace corvane::probe {

/// Counts sessions per source address and in total. Thread-safe.
class SessionSlots {
 public:
  SessionSlots(size_t total, size_t per_source) : total_(total), per_source_(per_source) {}

  /// Held for the life of one session; releases its slot when destroyed.
  class Ticket {
   public:
    Ticket(SessionSlots* owner, std::string source) : owner_(owner), source_(std::move(source)) {}
    Ticket(Ticket&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), source_(std::move(other.source_)) {}
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket();

   private:
    SessionSlots* owner_;
    std::string source_;
  };

  /// A ticket, or nullopt when the source or the whole server is at its limit.
  std::optional<Ticket> Acquire(const std::string& source);

 private:
  void Release(const std::string& source);
  std::mutex mu_;
  size_t total_;
  size_t per_source_;
  size_t in_use_ = 0;
  std::map<std::string, size_t> by_source_;
};

/// Token buckets per source address and one for all sources. Thread-safe.
class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  RateLimiter(double burst_per_source, double rate_per_source, double rate_total,
              size_t max_sources);

  /// True when one more datagram to `source` is within every limit (and takes its token).
  bool Allow(const std::string& source, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point updated;
  };
  static void refill(Bucket& b, double burst, double rate, Clock::time_point now);

  std::mutex mu_;
  double burst_;
  double rate_;
  double rate_total_;
  size_t max_sources_;
  Bucket total_;
  std::map<std::string, Bucket> sources_;
};

}  // namespace corvane::probe
