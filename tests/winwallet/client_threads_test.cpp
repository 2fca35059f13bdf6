// One node client shared by many threads while its node goes away: every call still succeeds,
// the switch is seen consistently, and (under ThreadSanitizer) nothing races.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "testnode/testnode.h"
#include "winwallet/client.h"
#include "winwallet/node_methods.h"

namespace qel::winwallet {
namespace {

TEST(SharedClient, FailoverUnderEightThreads) {
  testnode::TestNode a, b;
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  auto client = NewClient(a.URL(), {b.URL()});
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> switches;
  client->SetSwitched([&](const std::string& from, const std::string& to) {
    std::lock_guard lock(mu);
    switches.emplace_back(from, to);
  });

  constexpr int kThreads = 8, kCalls = 30;
  std::atomic<int> done{0}, failed{0};
  std::atomic<bool> stop_reading{false};
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&] {
        for (int i = 0; i < kCalls; ++i) {
          auto info = GetInfo(*client, util::Context::Background());
          if (!info || info->Network != "mainnet") ++failed;
          ++done;
        }
      });
    }
    // Readers of the node in use run alongside the calls.
    std::jthread reader([&] {
      while (!stop_reading) {
        const std::string url = client->URL(), current = client->Current();
        EXPECT_TRUE(url == a.URL() || url == b.URL()) << url;
        EXPECT_TRUE(current == a.URL() || current == b.URL()) << current;
      }
    });
    while (done < kThreads * kCalls / 3) std::this_thread::yield();
    a.Stop();  // calls in flight and later ones move to b
    workers.clear();
    stop_reading = true;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(client->Current(), b.URL());
  EXPECT_EQ(client->URL(), b.URL());
  std::lock_guard lock(mu);
  ASSERT_FALSE(switches.empty());
  for (const auto& [from, to] : switches) {
    EXPECT_EQ(from, a.URL());
    EXPECT_EQ(to, b.URL());
  }
}

}  // namespace
}  // namespace qel::winwallet
