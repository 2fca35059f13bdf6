// The history command as a user runs it: the real binary against the test node.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/process.h"
#include "testnode/testnode.h"
#include "util/json.h"

// The interrupt test copies this environment for the process it spawns itself.
extern char** environ;

namespace qel::cli {
namespace {

namespace fs = std::filesystem;
using qel::test::ProcessOptions;
using qel::test::ProcessResult;
using qel::test::RunWallet;

const std::string kWatch = "0xabcdefabcdefabcdefabcdefabcdefabcdefabcd";
const std::string kPeer = "0xb6e389a65e8c97c387a33983d86c5ae9928651c5";  // the chain pattern's counterparty
const std::string kNobody = "0x4444444444444444444444444444444444444444";
const std::string kMiner = "0x5555555555555555555555555555555555555555";

// Gives each test its own home folder and node. Call start before run, since run points the wallet
// at the node that start brings up. The home folder lasts for the whole test, so a second run
// finds the cache the first one saved.
class HistoryCommand : public ::testing::Test {
 protected:
  void start(std::uint64_t blocks) {
    node_.BuildChain(blocks, {.Miner = *core::ParseAddress(kMiner), .Watch = *core::ParseAddress(kWatch)});
    ASSERT_TRUE(node_.Start());
  }
  // Puts the node flag in front of the given words and fixes the time zone, so that printed times
  // can be compared with the chain's UTC block times.
  ProcessResult run(std::vector<std::string> words) {
    words.insert(words.begin(), {"-node", node_.RPCURL()});
    ProcessOptions options;
    options.env["TZ"] = "UTC0";
    return RunWallet(words, home_.path(), options);
  }
  // The name holds the network and the lower-case address without its "0x".
  fs::path cacheFile() const {
    return home_.path() / "cache" / ("history-mainnet-" + kWatch.substr(2) + ".json");
  }

  qel::test::TempDir home_;
  testnode::TestNode node_;  // genesis at 2026-11-10 00:00 UTC, one block a minute
};

TEST_F(HistoryCommand, RecentRowsTotalsAndTheHint) {
  // With the tip at 1000 the default view covers blocks 801 to 1000, so just the payments in 807
  // and 907 show. Block 907 is 907 minutes after midnight, which is 15:07.
  start(1000);
  util::Json mempool = util::Json::array();
  mempool.push_back({{"id", "aa"}, {"from", kPeer}, {"to", kWatch}, {"amount", 700000000}, {"fee", 1000}, {"nonce", 9}});
  // A payment to oneself costs only its fee, so the row shows 2000 units as 0.00002 and leaves out
  // the amount 5. Pending rows are listed but count in neither the number of entries nor the
  // totals.
  mempool.push_back({{"id", "bb"}, {"from", kWatch}, {"to", kWatch}, {"amount", 5}, {"fee", 2000}, {"nonce", 5}});
  node_.SetFault("getmempool", testnode::Fault::WrongResult(mempool));
  auto r = run({"history", "0xABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCD"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Sixteen characters of date and time plus two spaces.
  const std::string now_prefix = r.out.substr(0, 18);  // pending rows carry the time they were read
  EXPECT_EQ(r.out,
            now_prefix + "pending      from " + kPeer + "  +7 QEL\n" +
            now_prefix + "pending      to self (fee only)" + std::string(31, ' ') + "-0.00002 QEL\n" +
            "2026-11-10 15:07  block 907      to   " + kPeer + "  -0.50001 QEL\n"
            "2026-11-10 13:27  block 807      from " + kPeer + "  +1.00000807 QEL\n"
            "\n2 entries: mined 0, received 1.00000807, sent 0.5, fees 0.00001 QEL\n"
            "\nThat covers the last 200 blocks. For everything: qel-wallet history -all\n");
}

// One row is "1 entry", not "1 entries".
TEST_F(HistoryCommand, OneEntryIsSingular) {
  start(100);
  auto r = run({"history", kWatch});
  ASSERT_EQ(r.status, 0) << r.err;
  // The two line ends tie the match to the start of the totals line, so a count such as 11 cannot
  // pass.
  EXPECT_NE(r.out.find("\n\n1 entry: mined 0, received "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("entries"), std::string::npos) << r.out;
}

TEST_F(HistoryCommand, NoActivityAndBadAddress) {
  start(1000);
  auto r = run({"history", kNobody});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "No activity for " + kNobody + " in blocks 801 to 1000.\n"
                   "\nThat covers the last 200 blocks. For everything: qel-wallet history -all\n");
  auto bad = run({"history", "0x12"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.err.starts_with("Error: ")) << bad.err;
  EXPECT_EQ(bad.out, "");
}

TEST_F(HistoryCommand, WholeChainWithProgressAndCache) {
  start(1000);
  // The total in the progress line is 1001 because the genesis block at height 0 is read too.
  auto r = run({"-all", "history", kWatch});
  ASSERT_EQ(r.status, 0) << r.err;
  // Standard error is a pipe here: one progress line now and then (the first at once), not an
  // update per block range written over itself.
  const std::string tail = "Scanning blocks: 25 / 1001\nScanned the whole chain to block 1000 in ";
  ASSERT_TRUE(r.err.starts_with(tail)) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
  const std::size_t at = 0;
  EXPECT_TRUE(r.err.ends_with(" (cached for next time).\n\n")) << r.err;
  // Cuts out the duration, which differs from run to run; 26 is the length of the closing text
  // checked above, with its two line ends.
  const std::string took = r.err.substr(at + tail.size(), r.err.size() - at - tail.size() - 26);
  EXPECT_TRUE(took.ends_with("ms") || took.ends_with("s")) << took;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 13);  // 11 rows, a blank line, totals
  EXPECT_TRUE(r.out.starts_with("2026-11-10 15:07  block 907 ")) << r.out;
  // Blocks 7, 207, 407, 607 and 807 each pay 1 QEL plus their height in the smallest unit:
  // 7+207+407+607+807 = 2035, hence 5.00002035. The five blocks between them, 107 to 907, each
  // send 0.5 with a fee of 0.00001. The mined block is the eleventh entry.
  EXPECT_TRUE(r.out.ends_with("\n11 entries: mined 50, received 5.00002035, sent 2.5, fees 0.00005 QEL\n")) << r.out;
  EXPECT_EQ(r.out.find("That covers"), std::string::npos);
  EXPECT_TRUE(fs::exists(cacheFile()));

  auto again = run({"-all", "history", kWatch});
  ASSERT_EQ(again.status, 0);
  // The cache spares the second run all but the newest 120 blocks, 881 to 1000; joined with the
  // cached entries they must give the same output as a full scan.
  EXPECT_TRUE(again.err.starts_with("Scanning blocks: 25 / 120\nScanned the whole chain")) << again.err;
  EXPECT_EQ(again.out, r.out);
}

TEST_F(HistoryCommand, JSONAndAnIncompleteScan) {
  start(1000);
  node_.FailHeight(500, 3);
  auto r = run({"-all", "-json", "history", kWatch});
  // An incomplete scan still ends with status 0. The notice goes to standard error, so standard
  // output stays parseable JSON.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "Scan incomplete (block 500: block 500 is not available right now); showing what was read. "
            "Run it again to continue.\n\n");
  auto j = util::ParseJSON(r.out);
  ASSERT_TRUE(j) << r.out;
  EXPECT_EQ((*j)["activity"]["complete"], false);
  EXPECT_EQ((*j)["activity"]["tip"], 1000);
  EXPECT_EQ((*j)["activity"]["entries"].size(), 5u);  // 7, 107, 207, 307, 407
  EXPECT_EQ((*j)["totals"]["count"], 5);
  // Of the five blocks read, 107 and 307 send 0.5 each.
  EXPECT_EQ((*j)["totals"]["sent"]["qel"], "1");

  auto recent = run({"-json", "history", kWatch});
  ASSERT_EQ(recent.status, 0);
  EXPECT_EQ(recent.err, "");
  auto k = util::ParseJSON(recent.out);
  ASSERT_TRUE(k);
  EXPECT_EQ((*k)["activity"]["from"], 801);
  EXPECT_EQ((*k)["activity"]["network"], "");
}

TEST_F(HistoryCommand, NodeOnAnotherNetworkEndsWithTheError) {
  start(10);
  node_.SetNetwork("testnet");
  auto r = run({"-all", "history", kWatch});
  // Unlike a block that cannot be read, a wrong network is a failure: status 1 and no partial
  // output.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: the node at "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// Ctrl+C in the middle of a scan: the process stops promptly, shows what it read, and the
// cache it saved lets the next scan continue.
TEST_F(HistoryCommand, InterruptStopsTheScanAndKeepsTheCache) {
  start(3000);
  // Slows down each block request so that the signal arrives while the scan is still running.
  node_.SetFault("getblock", testnode::Fault::DelayBy(std::chrono::milliseconds(4)));
  const fs::path err_path = home_.path() / "stderr.txt";
  std::vector<std::string> args = {QEL_WALLET_BIN, "-node", node_.RPCURL(), "-all", "history", kWatch};
  // These pointers lead into the strings of args, which must stay alive and unchanged until the
  // spawn. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string home_env = "QEL_HOME=" + home_.path().string();
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    // Settings of whoever runs the tests must not reach the wallet, and QEL_HOME must not appear
    // twice.
    if (std::string_view(*e).starts_with("QEL_")) continue;
    envp.push_back(*e);
  }
  envp.push_back(home_env.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Wait until the scan is well under way.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (node_.RequestCount("getblock") < 500 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGINT);
  const auto sent = std::chrono::steady_clock::now();
  int status = 0;
  // waitpid returns 0 while the process still runs, so this polls for its end with a limit of ten
  // seconds. If the limit is hit, status is still 0, which WIFEXITED accepts; the check on the
  // time taken is what catches that case.
  while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - sent < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto took = std::chrono::steady_clock::now() - sent;
  // Holds only if the process ended by itself; death by the signal would fail here.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  // The scan stops instead of running on to the tip; how fast it stops is measured in the
  // history benchmark, not here, where sanitizers and a busy machine slow everything down.
  EXPECT_LT(took, std::chrono::seconds(10));
  const std::string err = qel::test::ReadText(err_path);
  EXPECT_NE(err.find("Scan incomplete (block "), std::string::npos) << err;
  EXPECT_NE(err.find(": cancelled); showing what was read."), std::string::npos) << err;
  EXPECT_EQ(err.find("context canceled"), std::string::npos) << err;

  auto cache = util::ParseJSON(qel::test::ReadText(cacheFile()));
  ASSERT_TRUE(cache);
  EXPECT_EQ((*cache)["has_final"], true);
  const std::uint64_t final_height = (*cache)["final"].get<std::uint64_t>();
  EXPECT_GE(final_height, 400u);
  node_.ClearFaults();
  auto again = run({"-all", "history", kWatch});
  ASSERT_EQ(again.status, 0) << again.err;
  // The next scan must start right after the saved height: with 450 saved, 2550 blocks remain.
  EXPECT_NE(again.err.find(" / " + std::to_string(3000 - final_height) + "\n"), std::string::npos) << again.err;
}

}  // namespace
}  // namespace qel::cli
