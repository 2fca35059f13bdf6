// recent, cachedHistory and the background scan job's life through the bridge.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "node_fixture.h"

namespace qel::bridge::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kStopped = "stopped; what was scanned is saved and the next scan continues from there";

class ScanTest : public NodeBridgeTest {
 protected:
  void SetUp() override {
    NodeBridgeTest::SetUp();
    makeWallet('1');
  }
  void build(std::uint64_t blocks) {
    node->BuildChain(blocks, {.Miner = Key('9').EthAddress(), .Watch = Key('1').EthAddress()});
  }
  // Polls scanStatus until the job ends; returns the last record.
  util::Json waitEnded() {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    util::Json s;
    do {
      s = ok("scanStatus");
      if (!s["running"].get<bool>()) return s;
      std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < give_up);
    ADD_FAILURE() << "the scan did not end: " << s.dump();
    return s;
  }
};

const util::Json kEmptyRecord = {{"running", false}, {"done", 0}, {"total", 0}};

TEST_F(ScanTest, JobLife) {
  build(2000);
  EXPECT_EQ(ok("scanStatus"), kEmptyRecord);
  EXPECT_EQ(ok("scanCancel"), true);
  EXPECT_EQ(ok("scanStatus"), kEmptyRecord);
  EXPECT_EQ(call("cachedHistory"), util::Json({{"ok", true}}));

  node->ClearLog();
  const util::Json first = ok("scanStart");
  EXPECT_TRUE(first["running"].get<bool>());
  EXPECT_FALSE(first.contains("result"));
  const util::Json second = ok("scanStart");  // joins the running job
  EXPECT_TRUE(second["running"].get<bool>());
  const util::Json ended = waitEnded();
  EXPECT_FALSE(ended.contains("error")) << ended.dump();
  EXPECT_EQ(ended["done"], ended["total"]);
  EXPECT_EQ(ended["total"], 2001);
  // One job: every block was asked for once (block 0 once more, for the chain's identity).
  EXPECT_EQ(node->RequestCount("getblock"), 2002u);
  const util::Json& result = ended["result"];
  EXPECT_EQ(result["address"], Addr('1'));
  EXPECT_TRUE(result["complete"].get<bool>());
  ASSERT_FALSE(result["rows"].empty());
  EXPECT_EQ(result["rows"].size(), result["entries"].size());
  EXPECT_TRUE(result.contains("totals"));

  // The cache now answers without the node.
  node->ClearLog();
  const util::Json cached = ok("cachedHistory");
  EXPECT_EQ(cached["address"], Addr('1'));
  EXPECT_TRUE(node->Requests().empty());

  // A new start after the end is a new job.
  EXPECT_EQ(ok("scanStart")["done"], 0);
  EXPECT_FALSE(waitEnded().contains("error"));
}

TEST_F(ScanTest, ProgressCancelAndSwitch) {
  build(3000);
  node->SetFault("getblock", testnode::Fault::DelayBy(2ms));
  ok("scanStart");
  // Progress shows while it runs.
  util::Json s;
  for (int i = 0; i < 2000; ++i) {
    s = ok("scanStatus");
    if (s["done"].get<std::uint64_t>() > 0) break;
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(s["running"].get<bool>());
  EXPECT_GT(s["done"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(s["total"], 3001);

  EXPECT_EQ(ok("scanCancel"), true);
  const util::Json stopped = waitEnded();
  EXPECT_EQ(stopped["error"], kStopped);
  EXPECT_LT(stopped["done"].get<std::uint64_t>(), 3001u);
  EXPECT_EQ(ok("scanCancel"), true);  // stopping an ended job changes nothing
  EXPECT_EQ(ok("scanStatus")["error"], kStopped);

  // A wallet switch during a scan stops it and forgets it.
  ok("scanStart");
  ok("useWallet", {{"path", makeWallet('2', "second.json")}});
  EXPECT_EQ(ok("scanStatus"), kEmptyRecord);
}

TEST_F(ScanTest, NodeFailsMidway) {
  build(1000);
  node->FailHeight(600, 100);
  ok("scanStart");
  const util::Json ended = waitEnded();
  ASSERT_TRUE(ended.contains("error"));
  EXPECT_NE(ended["error"], kStopped);
  ASSERT_TRUE(ended.contains("result")) << ended.dump();
  EXPECT_FALSE(ended["result"]["complete"].get<bool>());
}

TEST_F(ScanTest, RecentAndNoWallet) {
  build(300);
  node->Fund(Key('1').EthAddress(), 10 * kCoin);
  ok("send", {{"req", {{"to", Addr('2')}, {"amount", "1"}}}, {"pass", Bytes(kPass)}});
  const util::Json recent = ok("recent");
  EXPECT_EQ(recent["address"], Addr('1'));
  ASSERT_FALSE(recent["rows"].empty());
  EXPECT_TRUE(recent["rows"][0]["pending"].get<bool>());
  EXPECT_TRUE(recent["rows"][0]["negative"].get<bool>());

  std::filesystem::remove(home.path() / "wallet.json");
  for (const char* method : {"recent", "cachedHistory", "scanStart"}) {
    EXPECT_EQ(error(method), "no wallet is open") << method;
  }
  EXPECT_EQ(ok("scanStatus"), kEmptyRecord);
}

}  // namespace
}  // namespace qel::bridge::test
