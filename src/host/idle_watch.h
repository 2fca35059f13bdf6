// When browser mode ends by itself. The page calls the bridge every few seconds while it is open
// and says goodbye when its tab really goes (reload, close, navigation). A browser throttles the
// timers of a hidden tab to about one wake-up a minute, so silence alone is weak evidence: a page
// that said who it is (its tab id) counts as open until it says goodbye or has been silent for
// far longer than any throttling stretches a poll.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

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
  std::int64_t limit_seconds = 60;         // after the last page went, idle for more than this ends it
  std::int64_t check_seconds = 5;          // how often to look
  std::int64_t first_load_seconds = 1800;  // how long to wait for the page to be opened at all
  std::int64_t lost_tab_seconds = 600;     // a tab silent this long is taken as gone without goodbye
};

// Why the program ends, or Stay.
enum class IdleVerdict { Stay, NeverOpened, Closed, Lost };

// What the watcher knows of the pages. Thread-safe; the handlers write, the watcher reads.
class PageActivity {
 public:
  explicit PageActivity(std::int64_t started) : started_(started) { last_.set(started); }

  // An accepted bridge call (from a page or from any program holding the token); true for the
  // first one of the run.
  bool Call(std::int64_t now);
  // A call from the page whose tab id is `tab` (an empty id is no tab).
  void Seen(std::string_view tab, std::int64_t now);
  // The page of `tab` is going away.
  void Closed(std::string_view tab, std::int64_t now);

  // True once any bridge call came in.
  bool opened() const { return opened_.load(std::memory_order_relaxed); }
  IdleVerdict Judge(std::int64_t now, const IdleRule& rule) const;

 private:
  std::int64_t started_;
  LastSeen last_;
  std::atomic<bool> opened_{false};
  mutable std::mutex mu_;
  std::map<std::string, std::int64_t, std::less<>> tabs_;  // guarded by mu_: tab id → last call
  std::int64_t last_goodbye_ = 0;                          // guarded by mu_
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

// Looks every check_seconds until the verdict is no longer Stay; returns it.
IdleVerdict WaitUntilGone(const PageActivity& pages, const WatchClock& clock, IdleRule rule = {});

}  // namespace qel::host
