// The test node's chain rules, seen through the wallet's client as later tests will use them.
#include "testnode/testnode.h"

#include <gtest/gtest.h>

#include "core/private_key.h"
#include "core/tx.h"
#include "util/hex.h"
#include "winwallet/node_methods.h"

namespace qel::testnode {
namespace {

util::Context Bg() { return util::Context::Background(); }

// Runs a node and a client against it, with one key that signs for the address "me". Tests change
// the chain directly through the node and watch the effect through RPC or the node's own getters.
class TestNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(node.Start());
    client = winwallet::NewClient(node.RPCURL());
    key = std::move(*core::PrivateKeyFromHex("4c0ab6625fdd4b97f9725e3f91fdaabefeb6d482746a4af40f53399132fc61c1"));
    me = key.EthAddress();
  }
  // Takes the transaction by value, so signing leaves the caller's copy alone. Signing for another
  // network gives a signature that the mainnet node refuses.
  std::string Signed(core::Tx tx, const char* network = "mainnet") {
    tx.Sign(*core::ParamsFor(network), key);
    return util::HexEncode(tx.Encode());
  }
  // The node's refusal text for one transaction, or "" when it took it.
  std::string Refusal(const core::Tx& tx, const char* network = "mainnet") {
    auto id = winwallet::SendRawTransaction(*client, Bg(), Signed(tx, network));
    if (id) return "";
    // Makes sure the node itself said no; a failed connection would also give an error, but not an
    // RPC one.
    EXPECT_TRUE(winwallet::IsRPCError(id.error())) << id.error().message();
    return id.error().message();
  }

  TestNode node;
  std::shared_ptr<winwallet::Client> client;
  core::PrivateKey key;
  core::Address me;
  core::Address them = *core::ParseAddress("0x00000000000000000000000000000000000000bb");
  core::Address feeAddr = *core::ParseAddress("0x00000000000000000000000000000000000000fe");
};

TEST_F(TestNodeTest, AdmissionChecks) {
  // The braces below hold sender, recipient, amount, fee, nonce and an empty signature. 9001 +
  // 1000 is one unit more than the 10000 funded here.
  node.Fund(me, 10000);
  EXPECT_NE(Refusal({me, them, 1, 1000, 0, {}}, "testnet").find("signature"), std::string::npos);
  EXPECT_NE(Refusal({me, them, 1, 999, 0, {}}).find("below the minimum"), std::string::npos);
  EXPECT_NE(Refusal({me, them, 1, 1000, 1, {}}).find("nonce"), std::string::npos);
  EXPECT_NE(Refusal({me, them, 9001, 1000, 0, {}}).find("insufficient"), std::string::npos);
  // This takes 5000 of the 10000. Next, 4001 + 1000 is one unit too many, while 4000 + 1000 spends
  // the rest exactly.
  EXPECT_EQ(Refusal({me, them, 4000, 1000, 0, {}}), "");
  // The mempool counts for the nonce and the funds.
  EXPECT_NE(Refusal({me, them, 4001, 1000, 1, {}}).find("insufficient"), std::string::npos);
  EXPECT_EQ(Refusal({me, them, 4000, 1000, 1, {}}), "");
  EXPECT_EQ(node.Mempool().size(), 2u);

  auto bad = client->Call(Bg(), "sendrawtransaction", util::Json{{"tx", "00ff"}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(winwallet::IsRPCError(bad.error()));
}

TEST_F(TestNodeTest, SendFee) {
  node.Fund(me, 1000000);
  node.SetSendFee(5000, feeAddr.String());
  EXPECT_NE(Refusal({me, them, 1, 1000, 0, {}}).find("node fee required"), std::string::npos);

  // Together with a fee payment it goes through; a short fee payment does not.
  auto send = [&](std::uint64_t feeUnits) {
    // Both transactions come from the same sender, so the payment needs nonce 1. A refused group
    // leaves nothing in the mempool, which is why the second call can use nonces 0 and 1 again.
    return winwallet::SendRawTransactions(*client, Bg(),
                                          {Signed({me, them, 1, 1000, 0, {}}), Signed({me, feeAddr, feeUnits, 1000, 1, {}})});
  };
  auto shortFee = send(4999);
  ASSERT_FALSE(shortFee);
  EXPECT_NE(shortFee.error().message().find("node fee required"), std::string::npos);
  auto ids = send(5000);
  ASSERT_TRUE(ids) << ids.error().message();
  EXPECT_EQ(ids->size(), 2u);

  // The fee address itself pays no fee.
  auto feeKey = core::PrivateKeyFromHex("0000000000000000000000000000000000000000000000000000000000000007");
  // The fee address moves to one whose key is at hand, because the transaction must be signed by
  // it. Signed() cannot be used, as it signs with the fixture's key.
  node.SetSendFee(5000, feeKey->EthAddress().String());
  node.Fund(feeKey->EthAddress(), 100000);
  core::Tx own{feeKey->EthAddress(), them, 1, 1000, 0, {}};
  own.Sign(*core::ParamsFor("mainnet"), *feeKey);
  EXPECT_TRUE(winwallet::SendRawTransaction(*client, Bg(), util::HexEncode(own.Encode())));
}

TEST_F(TestNodeTest, MiningMovesFundsAndRewardsMature) {
  node.Fund(me, 100000);
  ASSERT_EQ(Refusal({me, them, 50000, 2000, 0, {}}), "");
  const core::Address miner = *core::ParseAddress("0x00000000000000000000000000000000000000cc");
  node.Mine(1, miner);
  EXPECT_TRUE(node.Mempool().empty());
  // 100000 - 50000 - 2000 = 48000. The fee goes to the miner on top of the block reward, and both
  // stay immature together.
  EXPECT_EQ(node.Account(me).Balance, 48000u);
  EXPECT_EQ(node.Account(me).Nonce, 1u);
  EXPECT_EQ(node.Account(them).Balance, 50000u);
  EXPECT_EQ(node.Account(miner).Immature, 5000002000u);
  EXPECT_EQ(node.Account(miner).Balance, 0u);

  // The tip is now 60, one block short of 1 + 60.
  node.Mine(59, them);  // reward of block 1 is spendable at height 61
  EXPECT_EQ(node.Account(miner).Balance, 0u);
  node.Mine(1, them);
  EXPECT_EQ(node.Account(miner).Balance, 5000002000u);
  EXPECT_EQ(node.Account(miner).Immature, 0u);

  auto balance = winwallet::GetBalance(*client, Bg(), them.String());
  ASSERT_TRUE(balance);
  // Blocks 2 to 61 were mined to this address without fees, and the first of them matures only at
  // height 62.
  EXPECT_EQ(balance->Immature, 60u * 5000000000u);
  auto block = winwallet::GetBlock(*client, Bg(), 1);
  ASSERT_TRUE(block);
  ASSERT_EQ(block->Txs.size(), 1u);
  EXPECT_EQ(block->Txs[0].From, me.String());
}

TEST_F(TestNodeTest, BuiltChainPattern) {
  const core::Address watch = *core::ParseAddress("0x00000000000000000000000000000000000000aa");
  // Within 2000 blocks the pattern pays the watched address at heights 7, 207 and so on (10
  // blocks), spends from it at 107, 307 and so on (10) and lets it mine 500 and 1500, which makes
  // 22.
  EXPECT_EQ(node.BuildChain(2000, {.Miner = {}, .Watch = watch}), 2000u);
  int touching = 0;
  for (std::uint64_t h = 0; h <= 2000; ++h) {
    auto b = *node.BlockAt(h);
    bool hit = b.Miner == watch && h > 0;
    for (const auto& tx : b.Txs) hit = hit || tx.From == watch || tx.To == watch;
    touching += hit;
  }
  EXPECT_GE(touching, 20);  // about one block in a hundred
  EXPECT_LE(touching, 30);
  // The nonce rises only when the address sends, so this proves that the spending half of the
  // pattern ran.
  EXPECT_GT(node.Account(watch).Nonce, 0u);
}

TEST_F(TestNodeTest, ProtocolErrors) {
  auto unknown = client->Call(Bg(), "nosuchmethod", nullptr);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "method not found");
  // A method that is switched off must look to the client just like one that does not exist.
  node.SetNodeInfoSupported(false);
  EXPECT_EQ(client->Call(Bg(), "getnodeinfo", nullptr).error().message(), "method not found");
  auto badAddress = client->Call(Bg(), "getbalance", util::Json{{"address", "0x12"}});
  ASSERT_FALSE(badAddress);
  EXPECT_TRUE(winwallet::IsRPCError(badAddress.error()));
}

}  // namespace
}  // namespace qel::testnode
