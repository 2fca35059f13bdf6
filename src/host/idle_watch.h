// When browser mode ends by itself: the page calls the bridge every few seconds while it is
// open, so a minute without a call means every page has gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace qel::host {

// Unix time in whole seconds of the last accepted bridge call (or of the start).
class LastSeen {
 public:
  void set(std::int64_t now) { seconds_.store(now, std::memory_order_relaxed); }
  std::int64_t get() const { return seconds_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> seconds_{0};
};

struct IdleRule {
  std::int64_t limit_seconds = 60;  // idle for more than this ends the program
  std::int64_t check_seconds = 5;   // how often to look
};

// The clock the watch reads and the way it waits; the program passes the system's, tests pass
// a pretend clock so they need not wait a minute.
struct WatchClock {
  std::function<std::int64_t()> now;
  std::function<void(std::int64_t seconds)> sleep;
};
WatchClock SystemWatchClock();

// Looks every check_seconds and returns once more than limit_seconds have passed since
// last_seen; returns the time it noticed.
std::int64_t WaitUntilIdle(const LastSeen& last_seen, const WatchClock& clock, IdleRule rule = {});

}  // namespace qel::host
