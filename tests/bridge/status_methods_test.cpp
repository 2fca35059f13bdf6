// The state and status reports against the real test node: local setup without node traffic,
// the chain and balance with pending rows, a node on another network, a switch to a fallback,
// and many reports at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bridge/reports.h"
#include "bridge/status_methods.h"
#include "bridge_fixture.h"
#include "core/params.h"
#include "core/tx.h"
#include "testnode/testnode.h"
#include "util/hex.h"
#include "winwallet/activity.h"
#include "winwallet/broadcast.h"
#include "winwallet/config.h"
#include "winwallet/send_support.h"

namespace qel::bridge {
namespace {

using test::kCoin;
using test::TestKey;

// The key file fixture's key and address.
const char* const kWalletKey = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const std::string kWallet = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23";
constexpr std::uint64_t kFee = 1000;

// Each test has its own node, and makes its App itself with makeApp, so that it can first arrange
// the wallet file, the settings and the chain that the App will find.
class StatusTest : public test::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    node = std::make_unique<testnode::TestNode>(options);
    ASSERT_TRUE(node->Start());
  }
  // Also runs after a test that has stopped the node itself, so a second Stop has to be harmless.
  void TearDown() override { node->Stop(); }

  // copy_file throws when the target exists, so this can be called once in a test.
  void putWallet() {
    std::filesystem::copy_file(std::string(QEL_TEST_DATA_DIR) + "/keystore/ethers_scrypt_n1024.json",
                               winwallet::DefaultWalletPath());
  }
  // Signs a payment and hands it to the node.
  void submit(const core::PrivateKey& key, const std::string& to, std::uint64_t amount, std::uint64_t nonce) {
    core::Tx tx;
    tx.From = key.EthAddress();
    tx.To = *core::ParseAddress(to);
    tx.Amount = amount;
    tx.Fee = kFee;
    tx.Nonce = nonce;
    // Signing comes after all the fields are set, because the signature covers them; a later
    // change would make it invalid.
    tx.Sign(*core::ParamsFor("mainnet"), key);
    // A client of its own, apart from the App's, so payments can be placed before any App exists.
    auto client = winwallet::NewClient(node->RPCURL());
    auto id = winwallet::Broadcast(*client, util::Context::Background(), tx);
    ASSERT_TRUE(id) << id.error().message();
  }

  testnode::Options options;
  std::unique_ptr<testnode::TestNode> node;
};

TEST_F(StatusTest, StateDescribesTheSetupWithoutAskingTheNode) {
  makeApp({.node = node->RPCURL()});
  util::Json s = ok("state");
  std::vector<std::string> keys;
  for (const auto& [key, value] : s.items()) keys.push_back(key);
  // The vectors are compared in order, so this fixes the sequence of the keys as well as their
  // names. A key added to the report has to be added here at its place.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "native", "file_dialogs", "network", "chain_tag", "min_fee", "maturity", "spacing",
                                            "node", "insecure", "insecure_note", "presets", "networks", "fee", "book",
                                            "data_dir", "wallet", "wallets", "default_wallet"}));
  const core::Params mainnet = *core::ParamsFor("mainnet");
  EXPECT_EQ(s["version"], "V1.2");
  EXPECT_EQ(s["native"], false);
  EXPECT_EQ(s["file_dialogs"], false);
  EXPECT_EQ(s["network"], "mainnet");
  EXPECT_EQ(s["chain_tag"], mainnet.ChainTag);
  EXPECT_EQ(s["min_fee"], "0.00001");
  EXPECT_EQ(s["maturity"], mainnet.Maturity);
  EXPECT_EQ(s["spacing"], mainnet.TargetSpacing);
  EXPECT_EQ(s["node"], node->RPCURL());
  EXPECT_EQ(s["insecure"], false);  // plain http, but to this computer
  // The note's text is sent even while insecure is false, so its presence alone does not mean a
  // warning is due.
  EXPECT_EQ(s["insecure_note"], kInsecureNote);
  EXPECT_TRUE(s["presets"].is_array() && !s["presets"].empty());
  EXPECT_TRUE(s["presets"][0].contains("label") && s["presets"][0].contains("url"));
  EXPECT_EQ(s["networks"], util::Json::array({"mainnet"}));
  EXPECT_EQ(s["fee"], "0.0001");
  // An empty book is null and not an empty list, and so is the list of wallets below. The pending
  // rows of a status differ: they are an empty list.
  EXPECT_TRUE(s["book"].is_null());
  EXPECT_EQ(s["data_dir"], home.path().string());
  const std::string wallet_path = winwallet::DefaultWalletPath().string();
  // Compared as a whole object: without a wallet file the path is still given, and there is no
  // address key.
  EXPECT_EQ(s["wallet"], (util::Json{{"path", wallet_path}, {"exists", false}, {"encrypted", false}}));
  EXPECT_TRUE(s["wallets"].is_null());
  EXPECT_EQ(s["default_wallet"], wallet_path);

  // A wallet, an address book and a node reached without encryption.
  putWallet();
  // The settings file is written before the new App is made, and makeApp gets no node option this
  // time, so the node in the file is the one in use.
  test::WriteText(winwallet::ConfigPath(), R"({"network":"mainnet","node":"http://node.example:18182/rpc","address_book":[)"
                                           R"({"name":"b","address":"0x2"},{"name":"a","address":"0x1"}]})");
  makeApp();
  s = ok("state");
  EXPECT_EQ(s["insecure"], true);
  EXPECT_EQ(s["insecure_note"], kInsecureNote);
  // The book keeps the order of the file, b before a; it is not sorted by name.
  EXPECT_EQ(s["book"], util::Json::parse(R"([{"name":"b","address":"0x2"},{"name":"a","address":"0x1"}])"));
  EXPECT_EQ(s["wallet"]["address"], kWallet);
  EXPECT_EQ(s["wallet"]["encrypted"], true);
  ASSERT_EQ(s["wallets"].size(), 1u);
  EXPECT_EQ(s["wallets"][0]["path"], wallet_path);
  // Covers everything above, with both Apps: the setup is described from local files and settings
  // alone.
  EXPECT_TRUE(node->Requests().empty());
}

// A report fetched ahead (while the window opens) answers the page's first status once, without
// asking the node again; the next status is the node's news.
TEST_F(StatusTest, AReportFetchedAheadAnswersTheFirstStatusOnce) {
  putWallet();
  node->Mine(3, TestKey('3').EthAddress());
  makeApp({.node = node->RPCURL()});
  PrimeStatus(*app);
  PrimeStatus(*app);  // asked again meanwhile: still one fetch
  util::Json first = ok("status");
  EXPECT_EQ(first["info"]["height"], 3);
  EXPECT_EQ(first["balance"]["address"], kWallet);
  // Two PrimeStatus calls and one status have cost a single getinfo.
  EXPECT_EQ(node->RequestCount("getinfo"), 1u);
  // The new block makes a reused report visible: it would still say 3, where a fresh one says 4.
  node->Mine(1, TestKey('3').EthAddress());
  EXPECT_EQ(ok("status")["info"]["height"], 4);
  EXPECT_EQ(node->RequestCount("getinfo"), 2u);

  // Fetched for a node the wallet no longer uses: not taken.
  testnode::TestNode other;
  ASSERT_TRUE(other.Start());
  // This report is fetched while the settings still name the first node, whose chain is at height
  // 4. The settings change after it, which is what makes the report unfit.
  PrimeStatus(*app);
  const std::string other_url = other.RPCURL();
  // The App was made with a node option, which outranks the settings. kDrop ends that, so that the
  // new cfg.Node takes effect.
  ASSERT_TRUE(app->changeSettings(
      [&](winwallet::Config& cfg) -> util::Status {
        cfg.Node = other_url;
        return {};
      },
      App::Overrides::kDrop));
  // Height 0 can come just from the second node, which has mined nothing; the report fetched ahead
  // would have said 4.
  EXPECT_EQ(ok("status")["info"]["height"], 0);
  other.Stop();
}

TEST_F(StatusTest, ChainOnlyWithoutAWallet) {
  node->Mine(3, TestKey('3').EthAddress());
  makeApp({.node = node->RPCURL()});
  // Taken before the call, as a lower bound for the report's own clock.
  const std::int64_t before = winwallet::UnixNow();
  util::Json s = ok("status");
  EXPECT_FALSE(s.contains("balance"));
  EXPECT_EQ(s["info"]["network"], "mainnet");
  EXPECT_EQ(s["info"]["height"], 3);
  EXPECT_EQ(s["mismatch"], false);
  EXPECT_EQ(s["using"], node->RPCURL());
  EXPECT_EQ(s["supply"], util::Json(winwallet::A(s["info"]["supply"].get<std::uint64_t>())));
  EXPECT_EQ(s["reward"], util::Json(winwallet::A(s["info"]["reward"].get<std::uint64_t>())));
  EXPECT_GE(s["now"].get<std::int64_t>(), before);
  // Without a wallet there is no address to ask about, so the balance request is left out and not
  // merely its answer.
  EXPECT_EQ(node->RequestCount("getbalance"), 0u);

  // Stopped after a good status, so the error also shows that the earlier report is not served
  // again in place of a failed one.
  node->Stop();
  EXPECT_NE(error("status").find("cannot reach a QEL node"), std::string::npos);
}

TEST_F(StatusTest, BalanceWithPendingSelfSentAndReceivedRows) {
  const core::PrivateKey me = *core::PrivateKeyFromHex(kWalletKey);
  // Ties the key to the copied wallet file: if they did not match, the payments signed below would
  // not be the open wallet's and the figures would mean nothing.
  ASSERT_EQ(me.EthAddress().String(), kWallet);
  const std::string peer = test::TestAddress('2');
  putWallet();
  node->Mine(1, me.EthAddress());  // an immature reward
  node->Fund(me.EthAddress(), 10 * kCoin);
  node->Fund(TestKey('2').EthAddress(), 10 * kCoin);
  // The last argument is the nonce, counted for each sender from 0. The order of submission
  // matters too, since the rows are later compared by position; the payment between strangers goes
  // last.
  submit(me, kWallet, 5, 0);                       // to myself
  submit(me, peer, kCoin, 1);                      // sent
  submit(TestKey('2'), kWallet, 2 * kCoin, 0);     // received
  submit(TestKey('2'), test::TestAddress('3'), 7, 1);  // not mine
  makeApp({.node = node->RPCURL()});

  util::Json s = ok("status");
  ASSERT_TRUE(s.contains("balance"));
  const util::Json& b = s["balance"];
  const testnode::AccountState account = node->Account(me.EthAddress());
  ASSERT_GT(account.Immature, 0u);
  // Pending sends are taken off at once with their fees, 5 + 1000 and kCoin + 1000. What is coming
  // in is not added, neither the two coins from the peer nor the 5 units returning from the
  // payment to myself.
  const std::uint64_t spendable = account.Balance - (5 + kFee) - (kCoin + kFee);
  EXPECT_EQ(b["address"], kWallet);
  EXPECT_EQ(b["confirmed"], util::Json(winwallet::A(account.Balance)));
  EXPECT_EQ(b["spendable"], util::Json(winwallet::A(spendable)));
  EXPECT_EQ(b["immature"], util::Json(winwallet::A(account.Immature)));
  // The immature reward counts in the total but not in what can be spent.
  EXPECT_EQ(b["total"], util::Json(winwallet::A(spendable + account.Immature)));
  // The send to myself goes out with its fee and comes back in: spendable plus what is going out
  // is the confirmed balance.
  EXPECT_EQ(b["outgoing"]["units"], std::to_string(5 + kFee + kCoin + kFee));
  EXPECT_EQ(b["incoming"]["units"], std::to_string(2 * kCoin + 5));
  EXPECT_EQ(spendable + 5 + kFee + kCoin + kFee, account.Balance);
  EXPECT_EQ(b["nonce"], node->NextNonce(me.EthAddress()));

  const util::Json& rows = b["pending"];
  // The pool holds four transactions and the report three, because the one from the peer to key 3
  // does not touch this wallet.
  ASSERT_EQ(rows.size(), 3u);
  const auto mempool = node->Mempool();
  struct Want {
    std::string kind, other;
    std::uint64_t amount, net;
    bool negative;
  };
  // The net is what the wallet gains or loses. To myself the amount returns, so just the fee of
  // 1000 is lost; a payment costs kCoin + 1000; a receipt brings its full amount, as the fee is
  // the sender's.
  const Want want[] = {
      {"self", kWallet, 5, kFee, true},
      {"sent", peer, kCoin, kCoin + kFee, true},
      {"received", peer, 2 * kCoin, 2 * kCoin, false},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const util::Json& r = rows[i];
    EXPECT_EQ(r["kind"], want[i].kind);
    EXPECT_EQ(r["other"], want[i].other);
    // Rows follow the order of the pool, so index i is the same transaction in both; the foreign
    // one sits after the three and does not shift them.
    EXPECT_EQ(r["txid"], util::HexEncode(mempool[i].ID));
    EXPECT_EQ(r["pending"], true);
    // Height and time are 0 because no block holds the transaction yet; for the same reason block
    // and proof are left out.
    EXPECT_EQ(r["height"], 0);
    EXPECT_EQ(r["time"], 0);
    EXPECT_FALSE(r.contains("block"));
    EXPECT_FALSE(r.contains("proof"));
    EXPECT_EQ(r["amount"], want[i].amount);
    EXPECT_EQ(r["amount_a"], util::Json(winwallet::A(want[i].amount)));
    EXPECT_EQ(r["net"], util::Json(winwallet::A(want[i].net)));
    EXPECT_EQ(r["negative"], want[i].negative);
  }
  EXPECT_EQ(rows[0]["fee"], kFee);
  EXPECT_FALSE(rows[0].contains("nonce"));  // zero is left out
  EXPECT_EQ(rows[1]["nonce"], 1);
  EXPECT_FALSE(rows[2].contains("fee"));  // the sender paid it
  EXPECT_EQ(rows[2]["fee_a"]["units"], "0");

  // Once mined: an empty list, nothing on the way.
  node->Mine(1, TestKey('3').EthAddress());
  // The block was paid to key 3, so nothing new is immature or on its way for this wallet.
  s = ok("status");
  EXPECT_EQ(s["balance"]["pending"], util::Json::array());
  EXPECT_EQ(s["balance"]["outgoing"]["units"], "0");
  EXPECT_EQ(s["balance"]["incoming"]["units"], "0");
}

TEST_F(StatusTest, NodeOnAnotherNetworkStillGetsAFullStatus) {
  putWallet();
  node->SetNetwork("testnet");
  makeApp({.node = node->RPCURL()});
  util::Json s = ok("status");
  // A different network is flagged and not treated as an error: the call succeeds, and the balance
  // is reported beside the flag.
  EXPECT_EQ(s["mismatch"], true);
  EXPECT_EQ(s["info"]["network"], "testnet");
  EXPECT_EQ(s["balance"]["address"], kWallet);
}

TEST_F(StatusTest, UsingShowsTheFallbackThatAnswered) {
  // Starting and stopping a node yields an address of the right form where nothing answers any
  // more.
  testnode::TestNode gone;
  ASSERT_TRUE(gone.Start());
  const std::string dead = gone.RPCURL();
  gone.Stop();
  makeApp({.node = dead});
  {
    // The client the settings' node would get if it were one of the built-in public nodes.
    std::lock_guard lock(app->mu);
    // The client and clFor belong together: clFor records the network and node the client was made
    // for. With another text there the App would take the client as out of date and make one
    // without the fallback.
    app->cl = winwallet::NewClient(dead, {node->RPCURL()});
    app->clFor = app->cfg.Network + " " + app->cfg.Node;
  }
  util::Json s = ok("status");
  EXPECT_EQ(s["using"], node->RPCURL());
  EXPECT_EQ(ok("state")["node"], dead);  // the settings are left alone
}

// Sets just the fields the rows are worked out from; a test adds others itself, such as TxID.
winwallet::Entry entry(std::string kind, std::uint64_t height, std::uint64_t amount, std::uint64_t fee) {
  winwallet::Entry e;
  e.Kind = std::move(kind);
  e.Height = height;
  e.Amount = amount;
  e.Fee = fee;
  return e;
}

TEST(ToOut, RowsAndTotals) {
  winwallet::Activity activity;
  activity.Address = kWallet;
  activity.Tip = 9;
  activity.Complete = true;
  // The mined row has no fee and nets 50. The sent one nets 20 + 3 = 23 and is negative.
  activity.Entries = {entry("mined", 9, 50, 0), entry("sent", 8, 20, 3)};
  activity.Entries[1].TxID = "t";
  util::Json out = toOut(activity);
  EXPECT_EQ(out["address"], kWallet);
  EXPECT_EQ(out["complete"], true);
  EXPECT_EQ(out["entries"].size(), 2u);
  EXPECT_EQ(out["totals"], util::Json(winwallet::Sum(activity.Entries)));
  ASSERT_EQ(out["rows"].size(), 2u);
  EXPECT_EQ(out["rows"][0]["net"]["units"], "50");
  EXPECT_EQ(out["rows"][0]["negative"], false);
  EXPECT_EQ(out["rows"][1]["net"]["units"], "23");
  EXPECT_EQ(out["rows"][1]["negative"], true);
  EXPECT_EQ(out["rows"][1]["fee_a"]["units"], "3");
  EXPECT_EQ(out["rows"][1]["txid"], "t");
  // Rows sum saturated, never wrapped.
  EXPECT_EQ(util::Json(row(entry("sent", 1, UINT64_MAX, 2)))["net"]["units"], std::to_string(UINT64_MAX));

  // An activity with nothing in it still gives lists and not null, so a reader can go through them
  // without a check.
  util::Json empty = toOut(winwallet::Activity{});
  EXPECT_EQ(empty["rows"], util::Json::array());
  EXPECT_EQ(empty["entries"], util::Json::array());
}

// Many reports at once while the settings change under them: every call answers with its own id.
TEST_F(StatusTest, ConcurrentCallsWhileTheNodeSettingChanges) {
  putWallet();
  makeApp({.node = node->RPCURL()});
  std::atomic<bool> stop{false};
  // Locks anew on every round, so the callers get their turn at the mutex between two changes.
  std::thread settings([&] {
    for (int i = 0; !stop.load(); ++i) {
      std::lock_guard lock(app->mu);
      // Both addresses lead to the same running node, so a status succeeds whichever one it
      // happens to read.
      app->cfg.Node = i % 2 ? node->URL() : node->RPCURL();
    }
  });
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  for (int t = 0; t < 6; ++t) {
    callers.emplace_back([&, t] {
      const char* methods[] = {"state", "status", "checkAmount"};
      // The method depends on thread and round, so different reports overlap: in round 0, thread 0
      // asks for state while thread 1 asks for status. All three get the same parameters, though
      // just checkAmount has use for an amount.
      for (int i = 0; i < 15; ++i) {
        // With 15 rounds a thread, ids cannot meet: thread 2 in round 3 uses 2003. A reply handed
        // to the wrong caller would show.
        const std::int64_t id = t * 1000 + i;
        ApiReply reply = app->handle(id, methods[(t + i) % 3], R"({"amount":"1.5"})");
        EXPECT_TRUE(reply.ok) << reply.error;
        EXPECT_EQ(reply.id, id);
        answered.fetch_add(1);
      }
    });
  }
  // The callers are joined before stop is set, so the setting keeps changing for as long as any
  // call is running.
  for (auto& c : callers) c.join();
  stop = true;
  settings.join();
  // Six threads of 15 calls each make 90.
  EXPECT_EQ(answered.load(), 90);
}

}  // namespace
}  // namespace qel::bridge
