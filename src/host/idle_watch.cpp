#include "host/idle_watch.h"

#include <chrono>
#include <thread>

namespace qel::host {

WatchClock SystemWatchClock() {
  return WatchClock{
      .now =
          [] {
            return std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
          },
      .sleep = [](std::int64_t seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); },
  };
}

std::int64_t WaitUntilIdle(const LastSeen& last_seen, const WatchClock& clock, IdleRule rule) {
  for (;;) {
    clock.sleep(rule.check_seconds);
    const std::int64_t now = clock.now();
    if (now - last_seen.get() > rule.limit_seconds) return now;
  }
}

}  // namespace qel::host
