#include "winwallet/history.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "support/process.h"
#include "testnode/testnode.h"
#include "util/files.h"
#include "winwallet/config.h"
#include "winwallet/history_cache.h"

namespace qel::winwallet {
namespace {

namespace fs = std::filesystem;

const std::string kWatch = "0xabcdefabcdefabcdefabcdefabcdefabcdefabcd";
const std::string kWatchUpper = "0xABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCD";
const std::string kMiner = "0x3333333333333333333333333333333333333333";

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("QEL_HOME");
    old_home_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("QEL_HOME", home_.path().c_str(), 1);
  }
  void TearDown() override {
    util::SetSaveFaultHookForTesting(nullptr);
    if (old_home_) ::setenv("QEL_HOME", old_home_->c_str(), 1);
    else ::unsetenv("QEL_HOME");
  }

  void start(std::uint64_t blocks) {
    node_.BuildChain(blocks, {.Miner = *core::ParseAddress(kMiner), .Watch = *core::ParseAddress(kWatch)});
    ASSERT_TRUE(node_.Start());
    client_ = NewClient(node_.RPCURL());
  }
  void extend(std::uint64_t blocks) {
    node_.BuildChain(blocks, {.Miner = *core::ParseAddress(kMiner), .Watch = *core::ParseAddress(kWatch)});
  }

  // Runs a scan and records every progress report.
  HistoryResult scan(const util::Context& ctx = util::Context::Background(), std::string address = kWatch) {
    reports_.clear();
    node_.ClearLog();
    return FullHistory(ctx, *client_, "mainnet", address,
                       [this](std::uint64_t done, std::uint64_t total) { reports_.emplace_back(done, total); });
  }

  // Heights asked with "getblock" since the last scan started, in request order.
  std::vector<std::uint64_t> askedHeights() const {
    std::vector<std::uint64_t> out;
    for (const auto& e : node_.Requests()) {
      if (e.method == "getblock") out.push_back(e.params.at("height").get<std::uint64_t>());
    }
    return out;
  }

  historyCache cacheFile() const {
    auto c = loadCache(cachePath("mainnet", kWatch));
    EXPECT_TRUE(c) << "no readable cache";
    return c.value_or(historyCache{});
  }

  static std::uint64_t maxHeight(const std::vector<Entry>& rows) {
    std::uint64_t m = 0;
    for (const Entry& e : rows) m = std::max(m, e.Height);
    return m;
  }

  test::TempDir home_;
  std::optional<std::string> old_home_;
  testnode::TestNode node_;
  std::shared_ptr<Client> client_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports_;
};

TEST_F(HistoryTest, CachePathLowerCasesAndDropsThePrefix) {
  EXPECT_EQ(cachePath("mainnet", kWatchUpper),
            DataDir() / "cache" / "history-mainnet-abcdefabcdefabcdefabcdefabcdefabcdefabcd.json");
  EXPECT_EQ(cachePath("mainnet", "0XABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCD").filename(),
            "history-mainnet-0xabcdefabcdefabcdefabcdefabcdefabcdefabcd.json");  // only "0x" is a prefix
}

TEST_F(HistoryTest, FirstScanCachesFinalBlocksAndSecondScanFetchesOnlyTheRest) {
  start(1000);
  auto first = scan(util::Context::Background(), kWatchUpper);
  ASSERT_FALSE(first.error) << first.error->message();
  ASSERT_TRUE(first.activity);
  const Activity& a = *first.activity;
  EXPECT_EQ(a.Address, kWatch);
  EXPECT_EQ(a.Network, "mainnet");
  EXPECT_EQ(a.Tip, 1000u);
  EXPECT_EQ(a.From, 0u);
  EXPECT_TRUE(a.Complete);
  // Pattern up to 1000: received at 7+200k, sent at 107+200k, mined at 500: 11 rows, newest first.
  ASSERT_EQ(a.Entries.size(), 11u);
  EXPECT_EQ(a.Entries.front().Height, 907u);
  EXPECT_EQ(a.Entries.back().Height, 7u);

  std::vector<std::uint64_t> asked = askedHeights();
  std::multiset<std::uint64_t> heights(asked.begin(), asked.end());
  EXPECT_EQ(heights.size(), 1002u);  // block 0 for the genesis check, then 0..1000 once each
  EXPECT_EQ(heights.count(0), 2u);
  EXPECT_EQ(heights.count(1000), 1u);
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_.back(), std::make_pair(std::uint64_t{1001}, std::uint64_t{1001}));
  EXPECT_EQ(reports_.size(), 41u);  // every 25th block, then the last

  historyCache c = cacheFile();
  EXPECT_EQ(c.Version, 1);
  EXPECT_EQ(c.Address, kWatch);
  EXPECT_TRUE(c.HasFinal);
  EXPECT_EQ(c.Final, 880u);
  EXPECT_EQ(c.FinalHash, GetBlock(*client_, util::Context::Background(), 880)->Hash);
  EXPECT_EQ(maxHeight(c.Entries), 807u);  // rows of 0..880 only, ascending
  EXPECT_EQ(c.Entries.front().Height, 7u);
  std::string text = test::ReadText(cachePath("mainnet", kWatch));
  EXPECT_EQ(text.find('\n'), std::string::npos);  // compact
  EXPECT_EQ(text.rfind(R"({"version":1,"network":"mainnet","address":")" + kWatch + R"(","genesis":")", 0), 0u);
  EXPECT_EQ(fs::status(cachePath("mainnet", kWatch)).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  extend(10);
  auto second = scan();
  ASSERT_FALSE(second.error) << second.error->message();
  EXPECT_EQ(second.activity->Tip, 1010u);
  ASSERT_EQ(second.activity->Entries.size(), 12u);  // plus the payment received at 1007
  EXPECT_EQ(second.activity->Entries.front().Height, 1007u);
  EXPECT_EQ(std::vector<Entry>(second.activity->Entries.begin() + 1, second.activity->Entries.end()), a.Entries);
  asked = askedHeights();
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0], 0u);    // genesis
  EXPECT_EQ(asked[1], 880u);  // the cached final block, checked again
  std::set<std::uint64_t> scanned(asked.begin() + 2, asked.end());
  EXPECT_EQ(asked.size() - 2, 130u);
  EXPECT_EQ(*scanned.begin(), 881u);
  EXPECT_EQ(*scanned.rbegin(), 1010u);
  EXPECT_EQ(scanned.size(), 130u);
  EXPECT_EQ(reports_.back(), std::make_pair(std::uint64_t{130}, std::uint64_t{130}));
  EXPECT_EQ(cacheFile().Final, 890u);
}

// A scan that started before another one and ends after it (two wallets on one data folder) does
// not put its older state of the chain back over the later one.
TEST_F(HistoryTest, AScanEndingLateKeepsALaterScansCache) {
  start(1000);
  bool nested = false;
  HistoryResult later;
  auto early = FullHistory(util::Context::Background(), *client_, "mainnet", kWatch,
                           [&](std::uint64_t, std::uint64_t) {
                             if (nested) return;
                             nested = true;
                             // While this scan (tip 1000) runs, the chain grows and another scan ends.
                             extend(500);
                             later = FullHistory(util::Context::Background(), *client_, "mainnet", kWatch, {});
                           });
  ASSERT_FALSE(early.error) << early.error->message();
  ASSERT_FALSE(later.error) << later.error->message();
  EXPECT_EQ(early.activity->Tip, 1000u);
  EXPECT_EQ(later.activity->Tip, 1500u);
  const historyCache c = cacheFile();
  EXPECT_EQ(c.Final, 1380u);
  EXPECT_EQ(c.FinalHash, GetBlock(*client_, util::Context::Background(), 1380)->Hash);
  EXPECT_EQ(maxHeight(c.Entries), 1307u);

  // Without another scan in between, a scan's own result replaces the file as before.
  extend(10);
  ASSERT_FALSE(scan().error);
  EXPECT_EQ(cacheFile().Final, 1390u);
}

TEST_F(HistoryTest, ShortChainHasNothingFinal) {
  start(100);
  auto r = scan();
  ASSERT_FALSE(r.error);
  EXPECT_TRUE(r.activity->Complete);
  EXPECT_EQ(r.activity->Entries.size(), 1u);  // received at 7
  historyCache c = cacheFile();
  EXPECT_FALSE(c.HasFinal);
  EXPECT_TRUE(c.Entries.empty());
  EXPECT_NE(test::ReadText(cachePath("mainnet", kWatch)).find(R"("has_final":false,"entries":null})"),
            std::string::npos);
  EXPECT_FALSE(CachedHistory("mainnet", kWatch));
}

TEST_F(HistoryTest, ProgressEvery25BlocksAndAtTheEnd) {
  start(59);
  auto r = scan();
  ASSERT_FALSE(r.error);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> want = {{25, 60}, {50, 60}, {60, 60}};
  EXPECT_EQ(reports_, want);
}

TEST_F(HistoryTest, UnusableCachesAreReplacedAndTheScanStartsAtZero) {
  start(300);
  ASSERT_FALSE(scan().error);
  const std::string good = test::ReadText(cachePath("mainnet", kWatch));
  ASSERT_EQ(cacheFile().Final, 180u);
  auto edit = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  const std::string variants[] = {
      edit(R"("version":1)", R"("version":2)"),
      edit(R"("genesis":")", R"("genesis":"ff)"),
      edit(R"("network":"mainnet")", R"("network":"Mainnet")"),
      edit(R"("address":")" + kWatch, R"("address":")" + kMiner),
      edit(R"("final_hash":")", R"("final_hash":"00)"),  // reorganised below the final block
      edit(R"("final":180)", R"("final":5000)"),         // ahead of the node
      good.substr(0, good.size() / 2),                   // truncated
      "not json at all",
      R"({"version":1,"entries":"nope"})",
  };
  for (const std::string& v : variants) {
    test::WriteText(cachePath("mainnet", kWatch), v);
    auto r = scan();
    ASSERT_FALSE(r.error) << v;
    EXPECT_TRUE(r.activity->Complete);
    EXPECT_EQ(r.activity->Entries.size(), 3u) << v;  // 7, 107, 207
    EXPECT_EQ(reports_.back().second, 301u) << v;
    historyCache c = cacheFile();
    EXPECT_EQ(c.Address, kWatch);
    EXPECT_EQ(c.Final, 180u);
    EXPECT_EQ(test::ReadText(cachePath("mainnet", kWatch)), good) << v;
  }
  // The address is compared without regard to letter case: an upper-case one is still ours.
  test::WriteText(cachePath("mainnet", kWatch), edit(kWatch, kWatchUpper));
  ASSERT_FALSE(scan().error);
  EXPECT_EQ(reports_.back().second, 120u);
}

TEST_F(HistoryTest, BlockThatKeepsFailingStopsAtTheGapAndTheNextScanResumes) {
  start(1000);
  node_.FailHeight(500, 3);
  auto r = scan();
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message(), "block 500: block 500 is not available right now");
  EXPECT_TRUE(r.error->is(util::ErrorKind::NodeRefused));
  ASSERT_TRUE(r.activity);
  EXPECT_FALSE(r.activity->Complete);
  EXPECT_EQ(r.activity->Tip, 1000u);
  EXPECT_EQ(maxHeight(r.activity->Entries), 407u);  // nothing from 500 upwards
  std::vector<std::uint64_t> asked = askedHeights();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), 500u), 3);
  historyCache c = cacheFile();
  EXPECT_EQ(c.Final, 499u);
  EXPECT_EQ(maxHeight(c.Entries), 407u);

  auto again = scan();
  ASSERT_FALSE(again.error) << again.error->message();
  EXPECT_EQ(again.activity->Entries.size(), 11u);
  EXPECT_EQ(reports_.back().second, 501u);  // 500..1000
  EXPECT_EQ(cacheFile().Final, 880u);
}

TEST_F(HistoryTest, BlockThatFailsTwiceIsRetried) {
  start(300);
  node_.FailHeight(40, 2);
  auto r = scan();
  ASSERT_FALSE(r.error) << r.error->message();
  EXPECT_TRUE(r.activity->Complete);
}

TEST_F(HistoryTest, MalformedBlockStopsTheScanThere) {
  start(1000);
  testnode::Fault broken = testnode::Fault::Raw(R"({"jsonrpc":"2.0","id":1,"result":{"hash":"ab","height":)");
  broken.times = 3;
  node_.FaultHeight(300, broken);
  auto r = scan();
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message().rfind("block 300: ", 0), 0u) << r.error->message();
  ASSERT_TRUE(r.activity);
  EXPECT_FALSE(r.activity->Complete);
  EXPECT_EQ(maxHeight(r.activity->Entries), 207u);
  EXPECT_EQ(cacheFile().Final, 299u);

  // A block whose members have the wrong types is as unreadable.
  testnode::Fault wrong = testnode::Fault::WrongResult(util::Json{{"hash", 12}, {"height", "x"}});
  wrong.times = 3;
  node_.FaultHeight(600, wrong);
  r = scan();
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message().rfind("block 600: ", 0), 0u) << r.error->message();
  EXPECT_EQ(cacheFile().Final, 599u);

  ASSERT_FALSE(scan().error);
  EXPECT_EQ(cacheFile().Final, 880u);
}

TEST_F(HistoryTest, GenesisThatChangesBetweenScansStartsOver) {
  start(500);
  ASSERT_FALSE(scan().error);
  const historyCache before = cacheFile();
  ASSERT_EQ(before.Final, 380u);
  node_.Stop();

  // Another chain answers at the same address.
  testnode::Options other;
  other.genesis_tag = "another chain";
  testnode::TestNode replacement(other);
  replacement.BuildChain(450, {.Miner = *core::ParseAddress(kMiner), .Watch = *core::ParseAddress(kWatch)});
  ASSERT_TRUE(replacement.Start(node_.Port()));
  auto r = FullHistory(util::Context::Background(), *client_, "mainnet", kWatch,
                       [this](std::uint64_t done, std::uint64_t total) { reports_.emplace_back(done, total); });
  ASSERT_FALSE(r.error) << r.error->message();
  EXPECT_EQ(reports_.back(), std::make_pair(std::uint64_t{451}, std::uint64_t{451}));
  historyCache after = cacheFile();
  EXPECT_NE(after.Genesis, before.Genesis);
  EXPECT_EQ(after.Final, 330u);
  EXPECT_EQ(replacement.RequestCount("getblock"), 452u);  // block 0 twice, then 1..450
}

TEST_F(HistoryTest, CallerCancelStopsTheScanKeepsTheCacheAndIsRecognisable) {
  start(2000);
  util::Context ctx = util::Context::Background().WithCancel();
  node_.ClearLog();
  reports_.clear();
  auto r = FullHistory(ctx, *client_, "mainnet", kWatch, [&](std::uint64_t done, std::uint64_t) {
    if (done == 300) ctx.Cancel();
  });
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->is(util::ErrorKind::Cancelled)) << r.error->message();
  ASSERT_TRUE(r.activity);
  EXPECT_FALSE(r.activity->Complete);
  historyCache c = cacheFile();
  EXPECT_TRUE(c.HasFinal);
  // The cache ends before the first block that was still in flight when the scan stopped.
  EXPECT_GE(c.Final, 250u);
  EXPECT_LT(c.Final, 310u);
  EXPECT_LT(askedHeights().size(), 320u);  // handing out stopped at once
  const std::uint64_t resumed_from = c.Final + 1;

  auto again = scan();
  ASSERT_FALSE(again.error);
  EXPECT_EQ(reports_.back().second, 2001u - resumed_from);
  EXPECT_EQ(again.activity->Entries.size(), 22u);  // 10 received, 10 sent, mined 500 and 1500
}

TEST_F(HistoryTest, NodeThatDiesMidScanLeavesACacheUpToTheGap) {
  start(3000);
  std::jthread stopper;
  auto r = FullHistory(util::Context::Background(), *client_, "mainnet", kWatch,
                       [&](std::uint64_t done, std::uint64_t) {
                         if (done == 1000) stopper = std::jthread([this] { node_.Stop(); });
                       });
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message().rfind("block ", 0), 0u) << r.error->message();
  EXPECT_NE(r.error->message().find("cannot reach a QEL node"), std::string::npos) << r.error->message();
  ASSERT_TRUE(r.activity);
  EXPECT_FALSE(r.activity->Complete);
  stopper.join();
  historyCache c = cacheFile();
  // A thousand blocks were fetched when the node went away; with eight workers some of them may
  // have finished ahead of a gap, so the unbroken run is at least that less the eight in flight.
  EXPECT_GE(c.Final, 1000u - 8u) << r.error->message();
  EXPECT_LT(c.Final, 1100u);
  EXPECT_LE(maxHeight(c.Entries), c.Final);

  // Back up on the same port: the next scan goes on after the cache's final block.
  ASSERT_TRUE(node_.Start(node_.Port()));
  auto again = scan();
  ASSERT_FALSE(again.error) << again.error->message();
  EXPECT_EQ(reports_.back().second, 3000u - c.Final);
  EXPECT_EQ(again.activity->Entries.size(), 33u);
}

TEST_F(HistoryTest, OtherNetworkAndMissingGenesisReturnNoActivity) {
  start(50);
  node_.SetNetwork("testnet");
  auto r = scan();
  ASSERT_TRUE(r.error);
  EXPECT_FALSE(r.activity);
  EXPECT_NE(r.error->message().find("is on testnet, but this wallet is set to mainnet"), std::string::npos);
  node_.SetNetwork("mainnet");
  node_.FailHeight(0, 1);
  r = scan();
  ASSERT_TRUE(r.error);
  EXPECT_FALSE(r.activity);
  EXPECT_FALSE(fs::exists(cachePath("mainnet", kWatch)));
}

TEST_F(HistoryTest, CacheThatCannotBeWrittenIsIgnored) {
  start(300);
  // A file where the cache folder should be: no user, root included, can write below it.
  test::WriteText(home_.path() / "cache", "in the way");
  auto r = scan();
  ASSERT_FALSE(r.error);
  EXPECT_TRUE(r.activity->Complete);
  EXPECT_EQ(r.activity->Entries.size(), 3u);
  EXPECT_FALSE(CachedHistory("mainnet", kWatch));
  fs::remove(home_.path() / "cache");

  // A save that fails at the rename leaves the older cache in place.
  ASSERT_FALSE(scan().error);
  const std::string before = test::ReadText(cachePath("mainnet", kWatch));
  extend(100);
  util::SetSaveFaultHookForTesting([](util::SaveStep step, const fs::path&) { return step != util::SaveStep::kRename; });
  ASSERT_FALSE(scan().error);
  EXPECT_EQ(test::ReadText(cachePath("mainnet", kWatch)), before);
  util::SetSaveFaultHookForTesting(nullptr);
  ASSERT_FALSE(scan().error);
  EXPECT_EQ(reports_.back().second, 400u - 180u);  // resumed from the older cache
  EXPECT_EQ(cacheFile().Final, 280u);

  // A read-only cache folder; root writes there anyway, so this part only runs for other users.
  if (::geteuid() == 0) return;
  const std::string kept = test::ReadText(cachePath("mainnet", kWatch));
  extend(50);
  fs::permissions(home_.path() / "cache", fs::perms::owner_read | fs::perms::owner_exec);
  auto r2 = scan();
  fs::permissions(home_.path() / "cache", fs::perms::owner_all);
  ASSERT_FALSE(r2.error);
  EXPECT_EQ(test::ReadText(cachePath("mainnet", kWatch)), kept);
}

TEST_F(HistoryTest, CachedHistoryReadsTheFileOnly) {
  start(1000);
  ASSERT_FALSE(scan().error);
  node_.Stop();
  auto a = CachedHistory("mainnet", kWatchUpper);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Address, kWatchUpper);  // as passed
  EXPECT_EQ(a->Network, "mainnet");
  EXPECT_EQ(a->Tip, 880u);
  EXPECT_FALSE(a->Complete);
  EXPECT_EQ(a->ScannedAt, 0);
  ASSERT_EQ(a->Entries.size(), 10u);  // 5 received, 4 sent, mined at 500
  EXPECT_EQ(a->Entries.front().Height, 807u);  // sorted newest first
  EXPECT_FALSE(CachedHistory("testnet", kWatch));
}

}  // namespace
}  // namespace qel::winwallet
