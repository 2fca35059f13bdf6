
#include <gtest/gtest.h>

#include "support/file_access.h"
#include "support/process.h"
#include "winwallet/config.h"
#include "winwallet/env_guard.h"
#include "winwallet/nodes.h"

namespace qel::winwallet {
namespace {

const std::string& MainnetDefault() { return defaultNodes().at("mainnet"); }

class ConfigTest : public testing::Test {
 protected:
  void SetUp() override { env.Set("QEL_HOME", home.path().string()); }
  void WriteSettings(const std::string& text) { test::WriteText(home / "wallet-config.json", text); }

  test::TempDir home;
  test::EnvGuard env;
};

TEST(DataDir, FollowsTheEnvironment) {
  test::EnvGuard env;
  env.Set("QEL_HOME", "/srv/qel home");
  env.Set("XDG_CONFIG_HOME", "/cfg");
  EXPECT_EQ(DataDir(), "/srv/qel home");
  EXPECT_EQ(ConfigPath(), "/srv/qel home/wallet-config.json");
  EXPECT_EQ(DefaultWalletPath(), "/srv/qel home/wallet.json");
  env.Set("QEL_HOME", "");
  EXPECT_EQ(DataDir(), "/cfg/QEL");
  env.Set("QEL_HOME", std::nullopt);
  env.Set("XDG_CONFIG_HOME", std::nullopt);
  env.Set("HOME", "/home/someone");
  EXPECT_EQ(DataDir(), "/home/someone/.config/QEL");
  EXPECT_EQ(ConfigPath(), "/home/someone/.config/QEL/wallet-config.json");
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
  ASSERT_TRUE(c.Save().has_value());
  EXPECT_EQ(test::ReadText(home / "deeper" / "QEL" / "wallet-config.json"),
            "{\n  \"node\": \"" + MainnetDefault() + "\",\n  \"network\": \"mainnet\",\n  \"nodes\": {\n    \"mainnet\": \"" +
                MainnetDefault() + "\"\n  },\n  \"fee\": \"0.0001\"\n}\n");
  EXPECT_ACCESS_BITS(home / "deeper", 0700u);
  EXPECT_ACCESS_BITS(home / "deeper" / "QEL", 0700u);
  EXPECT_ACCESS_BITS(home / "deeper" / "QEL" / "wallet-config.json", 0600u);
  EXPECT_FALSE(std::filesystem::exists(home / "deeper" / "QEL" / "wallet-config.json.tmp"));
}

TEST_F(ConfigTest, FilesOfAnyContentLoad) {
  const std::string retired = retiredNodes().begin()->first;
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

TEST_F(ConfigTest, SaveReportsAFailure) {
  env.Set("QEL_HOME", (home / "file").string() + "/sub");
  test::WriteText(home / "file", "x");
  Config c = LoadConfig();
  auto r = c.Save();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "mkdir " + (home / "file").string() + ": not a directory");
}

TEST_F(ConfigTest, SetNetworkAndParams) {
  Config c = LoadConfig();
  c.Node = "http://mine:1/rpc";
  ASSERT_TRUE(c.SetNetwork("mainnet").has_value());
  EXPECT_EQ(c.Node, "http://mine:1/rpc");
  EXPECT_EQ(c.Nodes.at("mainnet"), "http://mine:1/rpc");

  auto r = c.SetNetwork("testnet");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), R"(this wallet is for mainnet only (asked for "testnet"))");
  EXPECT_EQ(c.Network, "mainnet");
  EXPECT_EQ(c.Node, "http://mine:1/rpc");

  EXPECT_EQ(c.Params().Name, "mainnet");
  c.Network = "devnet";
  EXPECT_EQ(c.Params().Name, "devnet");
  c.Network = "nonsense";
  EXPECT_EQ(c.Params().Name, "mainnet");
}

}  // namespace
}  // namespace qel::winwallet
