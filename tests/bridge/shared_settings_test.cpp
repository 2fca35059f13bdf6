// Two bridges on one data folder, as two wallets started from one account are (a second qel:
// link click starts exactly that): neither loses the other's settings, and each one's record
// follows the file.
#include <gtest/gtest.h>

#include "node_fixture.h"
#include "winwallet/nodes.h"

namespace qel::bridge::test {
namespace {

class SharedSettingsTest : public NodeBridgeTest {
 protected:
  // A second App on the same data folder, made as the program makes it.
  std::unique_ptr<App> second(AppOptions options = {}) {
    auto other = App::New(options);
    other->setDialogs(std::make_shared<qel::test::FakeDialogs>());
    return other;
  }
  static util::Json okOn(App& on, std::string_view method, const util::Json& params) {
    const ApiReply reply = on.handle(1, method, params.dump());
    EXPECT_TRUE(reply.ok) << method << ": " << reply.error;
    return reply.result.value_or(util::Json());
  }
};

TEST_F(SharedSettingsTest, ChangesOfTwoWalletsBothSurvive) {
  auto b = second({.node = node->RPCURL()});
  // A adds Alice to the book, then B (which read the settings before that) sets the fee.
  ok("book", {{"op", "add"}, {"name", "Alice"}, {"address", Addr('1')}});
  const util::Json b_state = okOn(*b, "setFee", {{"fee", "0.5"}});
  // B's own reply already shows A's change: the record in memory is the one written.
  ASSERT_EQ(b_state["book"].size(), 1u);
  EXPECT_EQ(b_state["book"][0]["name"], "Alice");

  const winwallet::Config saved = winwallet::LoadConfig();
  ASSERT_EQ(saved.Book.size(), 1u);
  EXPECT_EQ(saved.Book[0].Name, "Alice");
  EXPECT_EQ(saved.Fee, "0.5");

  // A, which changed nothing since, sees B's fee on its next look.
  EXPECT_EQ(ok("state")["fee"], "0.5");

  // Each change is made to the file as it is: B removes Alice, A adds Bob; Alice stays gone.
  okOn(*b, "book", {{"op", "remove"}, {"address", Addr('1')}});
  ok("book", {{"op", "add"}, {"name", "Bob"}, {"address", Addr('2')}});
  ASSERT_EQ(winwallet::LoadConfig().Book.size(), 1u);
  EXPECT_EQ(winwallet::LoadConfig().Book[0].Name, "Bob");

  // A wallet switch is recorded without undoing the rest.
  const std::string w = makeWallet('3', "wallet-3.json");
  okOn(*b, "useWallet", {{"path", w}});
  EXPECT_EQ(winwallet::LoadConfig().Wallet, w);
  EXPECT_EQ(winwallet::LoadConfig().Book.size(), 1u);
  EXPECT_EQ(winwallet::LoadConfig().Fee, "0.5");
  // The other wallet keeps its own open wallet for this run.
  EXPECT_NE(ok("state")["wallet"]["path"], w);
}

// The -node flag is for this run only: it stays in force over every fresh reading of the file
// and is not written into it by an unrelated change, so it never overwrites a node another
// wallet chose. Choosing a node in the window ends it.
TEST_F(SharedSettingsTest, TheNodeFlagStaysThisRunsOwn) {
  auto b = second();  // no flag: the settings' node
  okOn(*b, "setNode", {{"url", "http://127.0.0.1:9"}});
  ok("book", {{"op", "add"}, {"name", "Alice"}, {"address", Addr('1')}});  // A runs with -node
  EXPECT_EQ(winwallet::LoadConfig().Node, "http://127.0.0.1:9");
  EXPECT_EQ(ok("state")["node"], node->RPCURL());
  EXPECT_EQ(ok("status")["using"], node->RPCURL());

  ok("setNode", {{"url", "http://127.0.0.1:10"}});
  EXPECT_EQ(winwallet::LoadConfig().Node, "http://127.0.0.1:10");
  EXPECT_EQ(ok("state")["node"], "http://127.0.0.1:10");
  EXPECT_EQ(okOn(*b, "state", nullptr)["node"], "http://127.0.0.1:10");
}

// A change that cannot be saved leaves the record in memory as the file is.
TEST_F(SharedSettingsTest, AFailedSaveChangesNothingInMemory) {
  ok("setFee", {{"fee", "0.5"}});
  std::filesystem::remove(winwallet::ConfigPath());
  std::filesystem::create_directory(winwallet::ConfigPath());
  EXPECT_NE(error("setFee", {{"fee", "1"}}), "");
  EXPECT_NE(error("book", {{"op", "add"}, {"address", Addr('1')}}), "");
  EXPECT_TRUE(ok("state")["book"].is_null());
}

}  // namespace
}  // namespace qel::bridge::test
