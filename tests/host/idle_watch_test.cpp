#include "host/idle_watch.h"

#include <gtest/gtest.h>

#include <set>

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
