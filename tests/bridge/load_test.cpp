// Eight page calls at a time for a stretch of time, each thread cycling through the same mix of
// methods from a different starting point, while a watcher keeps reading the settings file.
// What must hold throughout: every call answers, the settings file on disk is always one whole
// JSON document, and an address-book entry the bridge acknowledged is never lost by another
// thread's write. QEL_LOAD_SECONDS sets the stretch (ThreadSanitizer runs use 30 seconds).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "node_fixture.h"
#include "winwallet/config.h"

namespace qel::bridge::test {
namespace {

std::chrono::seconds LoadDuration() {
  const char* text = std::getenv("QEL_LOAD_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 3);
}

// An address only this thread's n-th entry uses, so entries of different threads never replace
// one another in the book (the book keeps one entry per address).
std::string EntryAddress(int thread, int n) { return fmt::format("0x{:02x}{:038x}", thread + 1, n); }

class BridgeLoad : public NodeBridgeTest {};

TEST_F(BridgeLoad, MixedCallsKeepSettingsWholeAndBookEntries) {
  node->BuildChain(300, {.Miner = Key('9').EthAddress(), .Watch = Key('1').EthAddress()});
  const std::string wallets[] = {makeWallet('1'), makeWallet('2', "second.json")};
  node->Fund(Key('1').EthAddress(), 10 * kCoin);
  node->Fund(Key('2').EthAddress(), 10 * kCoin);
  ok("setFee", {{"fee", "0.0001"}});  // the settings file exists before the watcher starts

  constexpr int kThreads = 8;
  const auto until = std::chrono::steady_clock::now() + LoadDuration();
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0}, failures{0}, torn_reads{0};
  // Per thread: the addresses it added and has not removed since, as acknowledged.
  std::vector<std::set<std::string>> kept(kThreads);

  auto handle = [&](std::string_view method, const util::Json& params = nullptr) {
    ++calls;
    ApiReply r = app->handle(1, method, params.is_null() ? "" : params.dump());
    if (!r.ok) {
      ++failures;
      ADD_FAILURE() << method << ": " << r.error;
    }
    return r;
  };
  // A book reply lists this thread's entry exactly when it was just added.
  auto bookHas = [](const ApiReply& r, const std::string& address) {
    if (!r.result) return false;
    for (const auto& e : (*r.result)["book"]) {
      if (e["address"] == address) return true;
    }
    return false;
  };

  // One step of the mix; `t` is the thread, `n` its step count.
  using Step = std::function<void(int t, int n)>;
  const std::vector<Step> mix = {
      [&](int, int) { handle("state"); },
      [&](int, int) { handle("status"); },
      [&](int, int) { handle("plan", {{"to", Addr('3')}, {"amount", "0.5"}}); },
      [&](int t, int n) {
        const std::string address = EntryAddress(t, n);
        const ApiReply r = handle("book", {{"op", "add"}, {"name", fmt::format("t{} n{}", t, n)}, {"address", address}});
        if (r.ok) {
          EXPECT_TRUE(bookHas(r, address)) << "added entry missing from its own reply";
          kept[t].insert(address);
        }
      },
      [&](int t, int n) {
        // Every third time, forget the oldest entry of this thread.
        if (n % 3 != 0 || kept[t].empty()) return;
        const std::string address = *kept[t].begin();
        const ApiReply r = handle("book", {{"op", "remove"}, {"address", address}});
        if (r.ok) {
          EXPECT_FALSE(bookHas(r, address)) << "removed entry still in its own reply";
          kept[t].erase(address);
        }
      },
      [&](int, int n) { handle("setFee", {{"fee", fmt::format("0.000{}", 1 + n % 9)}}); },
      [&](int, int) { handle("scanStart"); },
      [&](int, int) { handle("scanStatus"); },
      [&](int, int n) {
        if (n % 4 == 0) handle("scanCancel");
      },
      [&](int, int n) { handle("useWallet", {{"path", wallets[n % 2]}}); },
  };

  std::jthread watcher([&] {
    const auto path = winwallet::ConfigPath();
    while (!stop) {
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      const auto parsed = util::ParseJSON(text.str());
      if (!parsed || !parsed->is_object()) ++torn_reads;
    }
  });
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int n = 0; std::chrono::steady_clock::now() < until; ++n) mix[(t + n) % mix.size()](t, n);
      });
    }
  }
  stop = true;
  watcher.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn_reads.load(), 0) << "the settings file was read while not one whole JSON object";
  std::set<std::string> expected, listed;
  for (const auto& own : kept) expected.insert(own.begin(), own.end());
  const util::Json state = ok("state");
  for (const auto& e : state["book"]) listed.insert(e["address"].get<std::string>());
  EXPECT_EQ(listed, expected) << "the book lost or kept entries against what was acknowledged";
  // The file on disk says the same as the bridge.
  EXPECT_EQ(winwallet::LoadConfig().Book.size(), expected.size());
  std::cout << "[ load ] " << calls.load() << " calls by " << kThreads << " threads in "
            << LoadDuration().count() << " s, " << expected.size() << " book entries kept\n";
}

}  // namespace
}  // namespace qel::bridge::test
