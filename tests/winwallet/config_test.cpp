
/*
 * Checks how the wallet's settings are found, read, repaired, written and shared. Environment
 * variables pick the data folder, LoadConfig turns whatever lies there into a usable Config, and
 * Save or UpdateConfig puts one back, so most tests write a file, load it and compare both the
 * fields and the raw text. The shared state is the process environment and one settings file
 * inside a temporary folder, which is why QEL_HOME has to be set before a load or save. The later
 * tests let several holders change that one file and check that each change builds on the file as
 * it stands under the lock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "support/file_access.h"
#include "support/process.h"
#include "winwallet/config.h"
#include "winwallet/env_guard.h"
#include "winwallet/nodes.h"

namespace qel::winwallet {
namespace {

// at() throws if the table has no mainnet entry, so a missing default fails the calling test
// instead of comparing against an empty address.
const std::string& MainnetDefault() { return defaultNodes().at("mainnet"); }

// GoogleTest builds a new fixture object per test, so each test starts with a folder of its own
// and no settings file. Members are destroyed in reverse order, so env goes before the folder that
// QEL_HOME names.
class ConfigTest : public testing::Test {
 protected:
  void SetUp() override { env.Set("QEL_HOME", home.path().string()); }
  // Writes the text as given, bypassing Save, so tests can supply content that Save would not
  // produce.
  void WriteSettings(const std::string& text) { test::WriteText(home / "wallet-config.json", text); }

  test::TempDir home;
  test::EnvGuard env;
};

TEST(DataDir, FollowsTheEnvironment) {
  namespace fs = std::filesystem;
  // This test uses no fixture because it only compares computed paths; none of the folders named
  // here has to exist.
  test::EnvGuard env;
  const fs::path chosen = fs::path("srv") / "qel home";
  env.Set("QEL_HOME", chosen.string());
  env.Set("XDG_CONFIG_HOME", "/cfg");
  env.Set("APPDATA", "/appdata");
  EXPECT_EQ(DataDir(), chosen);
  EXPECT_EQ(ConfigPath(), chosen / "wallet-config.json");
  EXPECT_EQ(DefaultWalletPath(), chosen / "wallet.json");
  // An empty value counts as not set: the lookup moves on to the next variable instead of using an
  // empty path.
  env.Set("QEL_HOME", "");
  // The user's configuration folder, then the home folder: each system names them its own way
  // (these are the variables the platform layer reads on each).
#ifdef _WIN32
  EXPECT_EQ(DataDir(), fs::path("/appdata") / "QEL");
  // The fallback under the home folder uses the name .qel, not QEL as under APPDATA.
  env.Set("APPDATA", std::nullopt);
  env.Set("USERPROFILE", "/home/someone");
  EXPECT_EQ(DataDir(), fs::path("/home/someone") / ".qel");
#else
  EXPECT_EQ(DataDir(), "/cfg/QEL");
  // Without XDG_CONFIG_HOME the .config folder under HOME takes its place, and the QEL part stays
  // the same.
  env.Set("XDG_CONFIG_HOME", std::nullopt);
  env.Set("HOME", "/home/someone");
  EXPECT_EQ(DataDir(), "/home/someone/.config/QEL");
  EXPECT_EQ(ConfigPath(), "/home/someone/.config/QEL/wallet-config.json");
#endif
}

TEST_F(ConfigTest, NoFileGivesDefaultsAndSavesThem) {
  Config c = LoadConfig();
  EXPECT_EQ(c.Network, "mainnet");
  EXPECT_EQ(c.Node, MainnetDefault());
  EXPECT_EQ(c.Fee, "0.0001");
  EXPECT_TRUE(c.Nodes.empty());
  EXPECT_TRUE(c.Wallet.empty());
  EXPECT_TRUE(c.Book.empty());

  // Saving creates the data folder (0700) and the file (0600).
  env.Set("QEL_HOME", (home / "deeper" / "QEL").string());
  // The path is worked out when Save runs, not when the settings were loaded: c was read under
  // home but is written under deeper/QEL.
  ASSERT_TRUE(c.Save().has_value());
  // The whole text is compared, which pins key order, indentation and the final newline. The empty
  // wallet and address book leave no key behind, while "nodes" gains a mainnet entry although
  // c.Nodes was empty after loading, so Save fills it from the node in use.
  EXPECT_EQ(test::ReadText(home / "deeper" / "QEL" / "wallet-config.json"),
            "{\n  \"node\": \"" + MainnetDefault() + "\",\n  \"network\": \"mainnet\",\n  \"nodes\": {\n    \"mainnet\": \"" +
                MainnetDefault() + "\"\n  },\n  \"fee\": \"0.0001\"\n}\n");
  EXPECT_ACCESS_BITS(home / "deeper", 0700u);
  EXPECT_ACCESS_BITS(home / "deeper" / "QEL", 0700u);
  EXPECT_ACCESS_BITS(home / "deeper" / "QEL" / "wallet-config.json", 0600u);
  EXPECT_FALSE(std::filesystem::exists(home / "deeper" / "QEL" / "wallet-config.json.tmp"));
}

TEST_F(ConfigTest, FilesOfAnyContentLoad) {
  // Taken from the table itself, so the test holds whichever addresses are listed as retired.
  const std::string retired = retiredNodes().begin()->first;
  // Holds the file content and the fields expected after loading. The network has no field because
  // it must come out as mainnet for every row.
  struct Case {
    const char* name;
    std::string content;
    std::string node, fee, wallet;
    std::map<std::string, std::string> nodes;
    std::vector<BookEntry> book;
  };
  const std::string def = MainnetDefault();
  const Case cases[] = {
      {"not JSON", "{not json", def, "0.0001", "", {}, {}},
      {"empty", "", def, "0.0001", "", {}, {}},
      {"array", "[1,2]", def, "0.0001", "", {}, {}},
      {"fee of the wrong type", R"({"fee":5,"network":"mainnet","node":"http://n:1/rpc","wallet":"/w.json"})", "http://n:1/rpc", "0.0001",
       "/w.json", {}, {}},
      {"testnet", R"({"network":"testnet","node":"http://t/rpc","nodes":{"testnet":"http://t/rpc","mainnet":"http://m/rpc"}})",
       "http://m/rpc", "0.0001", "", {{"mainnet", "http://m/rpc"}}, {}},
      {"testnet without mainnet node", R"({"network":"testnet","node":"http://t/rpc","nodes":{"testnet":"http://t/rpc"}})",
       def, "0.0001", "", {}, {}},
      {"retired node", R"({"network":"mainnet","node":")" + retired + R"(","nodes":{"mainnet":")" + retired + R"("}})",
       def, "0.0001", "", {{"mainnet", def}}, {}},
      {"empty node takes the stored one", R"({"node":"","nodes":{"mainnet":"http://m/rpc"},"fee":"1"})", "http://m/rpc",
       "1", "", {{"mainnet", "http://m/rpc"}}, {}},
      {"wrong types everywhere", R"({"node":1,"network":[],"nodes":[1],"wallet":{},"fee":null,"address_book":{"a":1}})",
       def, "0.0001", "", {}, {}},
      {"node map entries of the wrong type", R"({"nodes":{"mainnet":5}})", def, "0.0001", "", {}, {}},
      {"address book entries", R"({"address_book":[{"name":"a","address":"0x1"},5,null,{"NAME":"b","address":7}]})", def,
       "0.0001", "", {}, {{"a", "0x1"}, {"b", ""}}},
      {"no network: the node is dropped", R"({"node":"http://n:1/rpc"})", def, "0.0001", "", {}, {}},
      {"letter case of keys", R"({"Network":"mainnet","NODE":"http://n/rpc","Fee":"2"})", "http://n/rpc", "2", "", {}, {}},
  };
  for (const auto& c : cases) {
    WriteSettings(c.content);
    const Config got = LoadConfig();
    EXPECT_EQ(got.Network, "mainnet") << c.name;
    EXPECT_EQ(got.Node, c.node) << c.name;
    EXPECT_EQ(got.Fee, c.fee) << c.name;
    EXPECT_EQ(got.Wallet, c.wallet) << c.name;
    EXPECT_EQ(got.Nodes, c.nodes) << c.name;
    // Stops the test on a size mismatch, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(got.Book.size(), c.book.size()) << c.name;
    for (std::size_t i = 0; i < c.book.size(); ++i) {
      EXPECT_EQ(got.Book[i].Name, c.book[i].Name) << c.name;
      EXPECT_EQ(got.Book[i].Address, c.book[i].Address) << c.name;
    }
  }
  // A folder in place of the file reads as no file.
  std::filesystem::remove(home / "wallet-config.json");
  std::filesystem::create_directory(home / "wallet-config.json");
  EXPECT_EQ(LoadConfig().Node, def);
}

TEST_F(ConfigTest, SaveRoundTripsAndReplaces) {
  // Starts from a file with a retired node and an unknown key, so the save must show one replaced
  // and the other gone.
  WriteSettings(R"({"node":")" + retiredNodes().begin()->first + R"(","unknown":1})");
  Config c = LoadConfig();
  c.Wallet = "/wallets/w.json";
  c.Fee = "0.5";
  c.Book = {{"Alice <3", "0xaa"}, {"Bob", "0xbb"}};
  ASSERT_TRUE(c.Save().has_value());
  const std::string text = test::ReadText(home / "wallet-config.json");
  EXPECT_EQ(text.find("unknown"), std::string::npos);
  EXPECT_NE(text.find("\"node\": \"" + MainnetDefault() + "\""), std::string::npos);  // the replacement
  EXPECT_NE(text.find("Alice \\u003c3"), std::string::npos);
  // find gives npos, the largest value, for an absent key, so a missing wallet or fee key fails
  // this comparison too.
  EXPECT_TRUE(text.find("\"wallet\"") < text.find("\"fee\"") && text.find("\"fee\"") < text.find("\"address_book\""));

  const Config back = LoadConfig();
  EXPECT_EQ(back.Wallet, "/wallets/w.json");
  EXPECT_EQ(back.Fee, "0.5");
  ASSERT_EQ(back.Book.size(), 2u);
  EXPECT_EQ(back.Book[0].Name, "Alice <3");
  EXPECT_EQ(back.Book[1].Address, "0xbb");
  EXPECT_EQ(back.Nodes.at("mainnet"), MainnetDefault());
  EXPECT_ACCESS_BITS(home / "wallet-config.json", 0600u);
}

TEST_F(ConfigTest, WalletNamesRoundTripByPath) {
  Config c = LoadConfig();
  c.SetWalletName(home / "wallet-2.json", "Savings");
  c.SetWalletName(home / "wallet.json", "Daily");
  // An empty name reads back the same as having no name at all.
  c.SetWalletName(home / "gone.json", "");
  ASSERT_TRUE(c.Save().has_value());
  const std::string text = test::ReadText(home / "wallet-config.json");
  EXPECT_NE(text.find("\"wallet_names\": {"), std::string::npos) << text;
  const Config back = LoadConfig();
  // No wallet file is created in this test, so paths must match without a file behind them.
  EXPECT_EQ(back.WalletName(home / "." / "wallet-2.json"), "Savings");  // one file, one name
  EXPECT_EQ(back.WalletName(home / "wallet.json"), "Daily");
  EXPECT_EQ(back.WalletName(home / "gone.json"), "");
  // A name of the wrong type is skipped on its own.
  util::Json names = {{(home / "a.json").string(), 7}, {(home / "b.json").string(), "B"}};
  WriteSettings(util::Json{{"wallet_names", names}}.dump());
  const Config mixed = LoadConfig();
  EXPECT_EQ(mixed.WalletName(home / "a.json"), "");
  EXPECT_EQ(mixed.WalletName(home / "b.json"), "B");
}

TEST_F(ConfigTest, SaveReportsAFailure) {
  // The data folder is placed beneath a regular file, so it cannot be created. Loading still gives
  // defaults; only Save fails.
  env.Set("QEL_HOME", (home / "file").string() + "/sub");
  test::WriteText(home / "file", "x");
  Config c = LoadConfig();
  auto r = c.Save();
  ASSERT_FALSE(r.has_value());
  // The message names the path element that blocks the way, not the sub folder that was asked for.
  EXPECT_EQ(r.error().message(), "mkdir " + (home / "file").string() + ": not a directory");
}

TEST_F(ConfigTest, SetNetworkAndParams) {
  Config c = LoadConfig();
  c.Node = "http://mine:1/rpc";
  // Choosing the network already in use keeps the custom node and also records it in Nodes.
  ASSERT_TRUE(c.SetNetwork("mainnet").has_value());
  EXPECT_EQ(c.Node, "http://mine:1/rpc");
  EXPECT_EQ(c.Nodes.at("mainnet"), "http://mine:1/rpc");

  auto r = c.SetNetwork("testnet");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), R"(this wallet is for mainnet only (asked for "testnet"))");
  EXPECT_EQ(c.Network, "mainnet");
  EXPECT_EQ(c.Node, "http://mine:1/rpc");

  EXPECT_EQ(c.Params().Name, "mainnet");
  // Assigning the field directly skips the check in SetNetwork, which lets Params be tried with
  // other names; an unknown one falls back to mainnet.
  c.Network = "devnet";
  EXPECT_EQ(c.Params().Name, "devnet");
  c.Network = "nonsense";
  EXPECT_EQ(c.Params().Name, "mainnet");
}

}  // namespace
}  // namespace qel::winwallet

namespace qel::winwallet {
namespace {

// Two wallets on one data folder each hold a copy of the settings read at their start. Every
// change is made to the file as it is now, so neither undoes the other's.
TEST_F(ConfigTest, UpdateChangesTheFileAsItIsNow) {
  // Both copies are taken before any update, so the checks below can show that UpdateConfig works
  // from the file and not from them.
  const Config stale_a = LoadConfig(), stale_b = LoadConfig();
  ASSERT_TRUE(UpdateConfig([](Config& c) -> util::Status {
    c.Book.push_back({"Alice", "0x1111111111111111111111111111111111111111"});
    return {};
  }));
  Config told;
  auto written = UpdateConfig(
      [](Config& c) -> util::Status {
        c.Fee = "0.5";
        return {};
      },
      [&](const Config& c) { told = c; });
  ASSERT_TRUE(written);
  const Config now = LoadConfig();
  ASSERT_EQ(now.Book.size(), 1u);
  EXPECT_EQ(now.Book[0].Name, "Alice");
  EXPECT_EQ(now.Fee, "0.5");
  // The returned settings, those passed to the second callback and those in the file must all be
  // the same.
  EXPECT_EQ(written->ToJSON(), now.ToJSON());
  EXPECT_EQ(told.ToJSON(), now.ToJSON());
  EXPECT_TRUE(stale_a.Book.empty());  // the copies are the callers' own
  EXPECT_EQ(stale_b.Fee, "0.0001");

  // A change that refuses leaves the file as it was and reports its own error.
  const std::string before = test::ReadText(ConfigPath());
  // The fee is changed before the error is returned, so an unchanged file proves that the
  // half-made edit was discarded.
  auto refused = UpdateConfig([](Config& c) -> util::Status {
    c.Fee = "9";
    return util::fail("no such fee");
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "no such fee");
  EXPECT_EQ(test::ReadText(ConfigPath()), before);

  // A change waits for another program's change in progress, then applies to its result.
  std::optional<util::FileLock> other;
  {
    // The lock is moved into the optional so that it outlives this block and can be released at a
    // chosen moment by reset().
    auto lock = LockConfig();
    ASSERT_TRUE(lock);
    other.emplace(std::move(*lock));
  }
  std::thread late([] {
    (void)UpdateConfig([](Config& c) -> util::Status {
      c.Book.push_back({"Bob", "0x2222222222222222222222222222222222222222"});
      return {};
    });
  });
  // Gives the thread time to reach the lock. The final result is the same if it arrives later,
  // because the lock is held until after the save below.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Load and Save are called with the lock held, so neither may wait for it.
  Config mine = LoadConfig();
  mine.Fee = "0.25";
  ASSERT_TRUE(mine.Save());
  // Must come before join(), which would otherwise wait for a thread that is itself waiting for
  // this lock.
  other.reset();
  late.join();
  const Config last = LoadConfig();
  // Had the thread read the settings before getting the lock, its write would have put the fee
  // back to 0.5.
  EXPECT_EQ(last.Fee, "0.25");
  ASSERT_EQ(last.Book.size(), 2u);
  EXPECT_EQ(last.Book[1].Name, "Bob");
}

// Many changes at once from many threads (each takes the lock on a descriptor of its own, as
// another process would): none is lost.
TEST_F(ConfigTest, ConcurrentUpdatesAreNeverLost) {
  constexpr int kThreads = 4, kEach = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        auto ok = UpdateConfig([&](Config& c) -> util::Status {
          c.Book.push_back({std::to_string(t) + "-" + std::to_string(i), "0x" + std::string(40, 'a')});
          return {};
        });
        EXPECT_TRUE(ok) << ok.error().message();
      }
    });
  }
  for (auto& th : threads) th.join();
  // 4 threads with 5 changes each must leave 20 entries; two updates starting from the same file
  // content would leave fewer.
  EXPECT_EQ(LoadConfig().Book.size(), static_cast<std::size_t>(kThreads * kEach));
  // No temporary file stays behind.
  for (const auto& e : std::filesystem::directory_iterator(home.path())) {
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
  }
}

}  // namespace
}  // namespace qel::winwallet
