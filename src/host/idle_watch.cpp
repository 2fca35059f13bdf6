/*
 * Decides when the program may end for lack of use. PageActivity collects the time of the last
 * call, a last-call time for each tab and the last goodbye, and Judge turns these into a verdict
 * without changing them. The two wait loops sleep first and check afterwards, so the earliest
 * answer comes after one check interval.
 */
#include "host/idle_watch.h"

#include <algorithm>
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

bool PageActivity::Call(std::int64_t now) {
  last_.set(now);
  // The exchange returns the old value, so even when two first calls race, just one of them gets
  // true.
  return !opened_.exchange(true, std::memory_order_relaxed);
}

void PageActivity::Seen(std::string_view tab, std::int64_t now) {
  if (tab.empty()) return;
  std::lock_guard lock(mu_);
  // Far more tabs than anyone opens: a program with the token cannot make the map grow without bound.
  constexpr std::size_t kMaxTabs = 256;
  auto it = tabs_.find(tab);
  if (it != tabs_.end()) {
    it->second = now;
    return;
  }
  // At 256 tabs the one silent longest makes way, so the map never exceeds that size. A known tab
  // returned above and evicts nobody.
  if (tabs_.size() >= kMaxTabs) {
    tabs_.erase(std::min_element(tabs_.begin(), tabs_.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  tabs_.emplace(std::string(tab), now);
}

void PageActivity::Closed(std::string_view tab, std::int64_t now) {
  std::lock_guard lock(mu_);
  if (auto it = tabs_.find(tab); it != tabs_.end()) tabs_.erase(it);
  // Recorded even for an unknown tab id, so a goodbye always restarts the quiet time.
  last_goodbye_ = now;
}

IdleVerdict PageActivity::Judge(std::int64_t now, const IdleRule& rule) const {
  if (!opened()) {
    return now - started_ > rule.first_load_seconds ? IdleVerdict::NeverOpened : IdleVerdict::Stay;
  }
  std::lock_guard lock(mu_);
  bool lost = false;
  for (const auto& [tab, seen] : tabs_) {
    // One recent tab is enough to stay. With the defaults, a tab last seen at 1000 holds the
    // program through 1600 and counts as lost from 1601.
    if (now - seen <= rule.lost_tab_seconds) return IdleVerdict::Stay;
    lost = true;
  }
  // No open tab: the minute runs from the last call or goodbye, whichever came later.
  const std::int64_t quiet_since = std::max(last_.get(), last_goodbye_);
  if (now - quiet_since <= rule.limit_seconds) return IdleVerdict::Stay;
  return lost ? IdleVerdict::Lost : IdleVerdict::Closed;
}

IdleVerdict WaitUntilGone(const PageActivity& pages, const WatchClock& clock, IdleRule rule) {
  for (;;) {
    clock.sleep(rule.check_seconds);
    if (const IdleVerdict verdict = pages.Judge(clock.now(), rule); verdict != IdleVerdict::Stay) return verdict;
  }
}

}  // namespace qel::host
