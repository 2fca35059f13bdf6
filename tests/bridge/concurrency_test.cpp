// Many page calls at once, as the window and the browser-mode server make them: status polls,
// plans, scan starts and polls, wallet switches and settings changes. Run under ThreadSanitizer
// (scripts/tsan_tests.sh) this finds any access to the bridge's shared state outside its locks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "node_fixture.h"

namespace qel::bridge::test {
namespace {

class BridgeThreads : public NodeBridgeTest {};

TEST_F(BridgeThreads, ConcurrentCalls) {
  node->BuildChain(400, {.Miner = Key('9').EthAddress(), .Watch = Key('1').EthAddress()});
  const std::string first = makeWallet('1');
  const std::string second = makeWallet('2', "second.json");
  node->Fund(Key('1').EthAddress(), 10 * kCoin);
  node->Fund(Key('2').EthAddress(), 10 * kCoin);

  constexpr int kRounds = 25;
  std::atomic<int> failures{0};
  auto expectOk = [&](std::string_view method, const util::Json& params = nullptr) {
    const ApiReply r = app->handle(1, method, params.is_null() ? "" : params.dump());
    if (!r.ok) {
      ++failures;
      ADD_FAILURE() << method << ": " << r.error;
    }
    return r;
  };
  std::vector<std::jthread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) expectOk("status");
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) expectOk("plan", {{"to", Addr('3')}, {"amount", "1"}});
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      expectOk("scanStart");
      expectOk("scanStatus");
      if (i % 5 == 4) expectOk("scanCancel");
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds * 4; ++i) {
      const ApiReply r = expectOk("scanStatus");
      if (r.result) (void)EncodeReply(r);  // encoding a copy while the job reports progress
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) expectOk("useWallet", {{"path", i % 2 ? first : second}});
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      expectOk("book", {{"op", "add"}, {"name", "n" + std::to_string(i)}, {"address", Addr('4')}});
      expectOk("state");
    }
  });
  threads.clear();
  EXPECT_EQ(failures.load(), 0);

  // The bridge is still whole: one wallet open, one book entry, a scan that ends.
  const util::Json state = ok("state");
  EXPECT_EQ(state["book"].size(), 1u);
  ok("scanStart");
  for (int i = 0; i < 2000 && ok("scanStatus")["running"].get<bool>(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(ok("scanStatus")["running"].get<bool>());
}

}  // namespace
}  // namespace qel::bridge::test
