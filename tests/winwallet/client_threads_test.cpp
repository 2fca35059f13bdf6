// One node client shared by many threads while its node goes away: every call still succeeds,
// the switch is seen consistently, and (under ThreadSanitizer) nothing races.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "testnode/hostile.h"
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

namespace qel::winwallet {
namespace {

// A large reply costs many times its size while it is parsed and decoded, so the program parses
// such replies one at a time, whatever the number of threads asking; small replies are not held
// up by them, and a caller whose context ends while it waits gives up.
TEST(SharedClient, LargeRepliesAreReadOneAtATime) {
  std::map<std::string, testnode::RawReply> replies;
  replies["big"].body = testnode::ResultBody("\"" + std::string(kLargeReplyBytes + 1, 'x') + "\"");
  replies["small"].body = testnode::ResultBody("\"y\"");
  testnode::HostileNode node(replies);
  ASSERT_TRUE(node.Start());
  auto client = NewClient(node.RPCURL());

  std::atomic<int> inside{0}, most{0};
  const Client::ResultFunc slow = [&](const util::Json* result) -> util::Status {
    const int now = ++inside;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    --inside;
    EXPECT_TRUE(result != nullptr && result->is_string());
    return {};
  };
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < 4; ++i) {
      callers.emplace_back([&] { EXPECT_TRUE(client->Call(util::Context::Background(), "big", nullptr, slow)); });
    }
    // Small replies go ahead while the large ones queue.
    std::atomic<int> small_inside{0};
    for (int i = 0; i < 2; ++i) {
      callers.emplace_back([&] {
        EXPECT_TRUE(client->Call(util::Context::Background(), "small", nullptr, [&](const util::Json*) -> util::Status {
          ++small_inside;
          return {};
        }));
      });
    }
  }
  EXPECT_EQ(most.load(), 1);

  // A caller whose deadline passes while another large reply is being read ends with its deadline.
  std::atomic<bool> entered{false};
  std::jthread holder([&] {
    EXPECT_TRUE(client->Call(util::Context::Background(), "big", nullptr, [&](const util::Json*) {
      entered = true;
      std::this_thread::sleep_for(std::chrono::seconds(3));
      return util::Status{};
    }));
  });
  while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const util::Context short_ctx = util::Context::Background().WithTimeout(std::chrono::milliseconds(300));
  auto late = client->Call(short_ctx, "big", nullptr, slow);
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().is(util::ErrorKind::DeadlineExceeded)) << late.error().message();
}

}  // namespace
}  // namespace qel::winwallet
