#include "host/idle_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qel::host {
namespace {

// A pretend clock: sleeping moves it on, and a bridge call is made at each of the given times.
struct PretendRun {
  explicit PretendRun(std::set<std::int64_t> calls) : calls_(std::move(calls)) { seen.set(start); }
  std::int64_t Watch() {
    WatchClock clock{
        .now = [this] { return now_; },
        .sleep =
            [this](std::int64_t seconds) {
              for (std::int64_t i = 0; i < seconds; ++i) {
                ++now_;
                if (calls_.contains(now_ - start)) seen.set(now_);
              }
            },
    };
    return WaitUntilIdle(seen, clock) - start;
  }
  static constexpr std::int64_t start = 1'700'000'000;
  LastSeen seen;

 private:
  std::set<std::int64_t> calls_;
  std::int64_t now_ = start;
};

TEST(IdleWatch, EndsBetweenSixtyAndSixtyFiveSecondsAfterTheLastCall) {
  // No call at all: the start counts as the last one.
  EXPECT_EQ(PretendRun({}).Watch(), 65);
  // Exactly 60 s is not yet "more than 60".
  EXPECT_EQ(PretendRun({5}).Watch(), 70);
  for (std::int64_t last : {1, 2, 3, 4, 7, 33, 59}) {
    const std::int64_t ended = PretendRun({last}).Watch();
    EXPECT_GT(ended - last, 60) << last;
    EXPECT_LE(ended - last, 65) << last;
  }
}

TEST(IdleWatch, ACallEveryEightSecondsKeepsItRunning) {
  std::set<std::int64_t> calls;
  for (std::int64_t t = 8; t <= 3600; t += 8) calls.insert(t);
  const std::int64_t ended = PretendRun(calls).Watch();
  EXPECT_GT(ended, 3600 + 60);
  EXPECT_LE(ended, 3600 + 65);
}

}  // namespace
}  // namespace qel::host

namespace qel::host {
namespace {

// The pages' side of a run second by second: at each listed second, calls or goodbyes of tabs.
struct Event {
  std::int64_t at;
  enum { Call, Goodbye } what;
  std::string tab;  // empty: a call that names no tab (a program other than the page)
};

// When (seconds after start) the watcher ends the run, and why; a run is watched for at most
// `horizon` seconds (Stay and the horizon when it never ends).
std::pair<IdleVerdict, std::int64_t> Watch(std::vector<Event> events, std::int64_t horizon = 4 * 3600) {
  constexpr std::int64_t start = 1'700'000'000;
  PageActivity pages(start);
  std::int64_t now = start;
  std::size_t next = 0;
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
  WatchClock clock{
      .now = [&] { return now; },
      .sleep =
          [&](std::int64_t seconds) {
            for (std::int64_t i = 0; i < seconds; ++i) {
              ++now;
              for (; next < events.size() && events[next].at == now - start; ++next) {
                const Event& e = events[next];
                if (e.what == Event::Goodbye) {
                  pages.Closed(e.tab, now);
                } else {
                  pages.Call(now);
                  pages.Seen(e.tab, now);
                }
              }
            }
          },
  };
  for (;;) {
    clock.sleep(IdleRule{}.check_seconds);
    const IdleVerdict v = pages.Judge(now, IdleRule{});
    if (v != IdleVerdict::Stay) return {v, now - start};
    if (now - start >= horizon) return {IdleVerdict::Stay, horizon};
  }
}

// Calls of one tab from `from` to `to` every `period` seconds.
std::vector<Event> Polls(const std::string& tab, std::int64_t from, std::int64_t to, std::int64_t period) {
  std::vector<Event> out;
  for (std::int64_t t = from; t <= to; t += period) out.push_back({t, Event::Call, tab});
  return out;
}

std::vector<Event> Join(std::vector<std::vector<Event>> parts) {
  std::vector<Event> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(PageActivity, WaitsHalfAnHourForTheFirstLoadAndNoLonger) {
  // Nobody opens the page: not after a minute, but after 30 minutes (within one check).
  auto [why, when] = Watch({});
  EXPECT_EQ(why, IdleVerdict::NeverOpened);
  EXPECT_GT(when, 1800);
  EXPECT_LE(when, 1805);
  // Opened after 25 minutes, closed 10 minutes later: ends a minute after the goodbye.
  auto [why2, when2] = Watch(Join({Polls("a", 1500, 2100, 8), {{2101, Event::Goodbye, "a"}}}));
  EXPECT_EQ(why2, IdleVerdict::Closed);
  EXPECT_GT(when2, 2101 + 60);
  EXPECT_LE(when2, 2101 + 65);
}

TEST(PageActivity, AHiddenTabPollingOnceAMinuteOrLessKeepsItRunning) {
  // A browser that wakes a hidden tab's timers once a minute, often a little late: gaps of 60 to
  // 130 seconds for three hours, then the tab comes back and is closed.
  std::vector<Event> events;
  std::int64_t t = 5;
  for (int i = 0; t < 3 * 3600; ++i) {
    events.push_back({t, Event::Call, "tab"});
    t += 60 + (i * 37) % 71;
  }
  events.push_back({t, Event::Goodbye, "tab"});
  auto [why, when] = Watch(events);
  EXPECT_EQ(why, IdleVerdict::Closed);
  EXPECT_GT(when, t + 60);
  EXPECT_LE(when, t + 65);
}

TEST(PageActivity, EndsAMinuteAfterTheLastOpenTabSaysGoodbye) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    IdleVerdict why;
    std::int64_t from, to;  // the end lies in (from, to]
  };
  const std::vector<Case> cases = {
      {"closed at once", Join({Polls("a", 3, 40, 8), {{41, Event::Goodbye, "a"}}}), IdleVerdict::Closed, 101, 106},
      {"reloaded: goodbye, then a new tab", Join({Polls("a", 3, 40, 8), {{41, Event::Goodbye, "a"}}, Polls("b", 42, 600, 8),
                                               {{601, Event::Goodbye, "b"}}}),
       IdleVerdict::Closed, 661, 666},
      {"two tabs, the visible one closed, the hidden one polls once a minute for an hour",
       Join({Polls("a", 3, 300, 8), {{301, Event::Goodbye, "a"}}, Polls("b", 5, 3600, 90), {{3601, Event::Goodbye, "b"}}}),
       IdleVerdict::Closed, 3661, 3666},
      {"the browser killed: no goodbye, ten minutes of silence", Polls("a", 3, 900, 8), IdleVerdict::Lost, 899 + 600,
       899 + 605},
      // A program holding the token but no page: the plain minute after its last call.
      {"calls without a tab", {{10, Event::Call, ""}, {50, Event::Call, ""}}, IdleVerdict::Closed, 110, 115},
      {"a goodbye for a tab never seen", Join({Polls("a", 3, 200, 8), {{100, Event::Goodbye, "x"}}}), IdleVerdict::Lost,
       795, 805},
  };
  for (const Case& c : cases) {
    auto [why, when] = Watch(c.events);
    EXPECT_EQ(why, c.why) << c.what;
    EXPECT_GT(when, c.from) << c.what;
    EXPECT_LE(when, c.to) << c.what;
  }
}

TEST(PageActivity, OnlyTheFirstCallOpensThePage) {
  PageActivity pages(100);
  EXPECT_FALSE(pages.opened());
  EXPECT_TRUE(pages.Call(101));
  EXPECT_FALSE(pages.Call(102));
  EXPECT_TRUE(pages.opened());
}

}  // namespace
}  // namespace qel::host
