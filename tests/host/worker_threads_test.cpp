#include "host/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>

namespace qel::host {
namespace {

// A bridge call may wait long on a node, so every one under the cap must run at once, whatever
// the order of arrival.
TEST(WorkerThreads, EachCallUnderTheCapRunsAtOnce) {
  constexpr int kJobs = 12;
  WorkerThreads threads(kJobs);
  std::latch all_running(kJobs);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < kJobs; ++i) {
    threads.enqueue([&] {
      all_running.count_down();
      released.wait();
    });
  }
  const bool ran = [&] {
    for (int i = 0; i < 500; ++i) {
      if (all_running.try_wait()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }();
  release.set_value();
  EXPECT_TRUE(ran);
  threads.shutdown();
}

TEST(WorkerThreads, BeyondTheCapCallsWaitForAFreeThread) {
  WorkerThreads threads(2);
  std::atomic<int> running{0}, most{0}, done{0};
  for (int i = 0; i < 8; ++i) {
    threads.enqueue([&] {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {}
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      --running;
      ++done;
    });
  }
  threads.shutdown();  // runs what is queued, then joins
  EXPECT_EQ(done.load(), 8);
  EXPECT_LE(most.load(), 2);
}

}  // namespace
}  // namespace qel::host
