// The node's methods and the queries built on them, against the test node over HTTP.
#include "winwallet/node_methods.h"

#include <gtest/gtest.h>

#include "core/private_key.h"
#include "core/tx.h"
#include "testnode/testnode.h"
#include "util/hex.h"

namespace qel::winwallet {
namespace {

using testnode::Fault;
using testnode::TestNode;

util::Context Bg() { return util::Context::Background(); }

// GoogleTest builds a new fixture for each test, so a network, fee or fault set on the node in one
// test does not reach the next.
class NodeMethodsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The node must be running before its URL is used for the client. A fatal failure here also
    // keeps the test body from running with a null client.
    ASSERT_TRUE(node.Start());
    client = NewClient(node.URL());
  }
  TestNode node;
  std::shared_ptr<Client> client;
};

TEST_F(NodeMethodsTest, CheckNetwork) {
  Info info;
  ASSERT_TRUE(CheckNetwork(*client, Bg(), "mainnet", &info));
  EXPECT_EQ(info.Network, "mainnet");

  node.SetNetwork("testnet");
  auto err = CheckNetwork(*client, Bg(), "mainnet", &info);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message(), "the node at " + node.URL() +
                                       " is on testnet, but this wallet is set to mainnet. Switch network, or pick a "
                                       "mainnet node");
  EXPECT_EQ(info.Network, "testnet");  // the record comes back with the error

  node.Stop();
  Info untouched;
  EXPECT_FALSE(CheckNetwork(*client, Bg(), "mainnet", &untouched));
  // With no answer from the node the caller's record keeps its old contents, unlike the mismatch
  // above, which fills it in and still returns an error.
  EXPECT_EQ(untouched, Info{});
}

TEST_F(NodeMethodsTest, NodeInfoAndItsFee) {
  const std::string fee_address = "0x00000000000000000000000000000000000000fe";
  struct Case {
    bool supported;
    // The address is judged only when a fee is asked: a fee of 0 with an empty address passes,
    // while 10000 with the same empty address is an error.
    std::uint64_t fee;
    std::string address;
    std::string error;  // "" = accepted
  } cases[] = {
      {false, 500, "junk", ""},  // a refusal means a free node, whatever it would have said
      {true, 0, "", ""},
      {true, 10000, "0x1234", "the node asks for a fee but gave a bad fee address \"0x1234\""},
      {true, 10000, "", "the node asks for a fee but gave a bad fee address \"\""},
      {true, 10000, fee_address, ""},
  };
  for (const auto& c : cases) {
    // Both settings are made again for each case because the cases share one node.
    node.SetNodeInfoSupported(c.supported);
    node.SetSendFee(c.fee, c.address);
    auto got = FetchNodeInfo(*client, Bg());
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    if (!c.supported) {
      // A refusal gives a default record, so the 500 units and the junk address set on the node
      // must not show up in it.
      EXPECT_EQ(*got, NodeInfo{});
      continue;
    }
    EXPECT_TRUE(got->Supported);
    EXPECT_EQ(got->TxFeeUnits, c.fee);
    EXPECT_EQ(got->FeeAddress, c.address);
    EXPECT_EQ(got->Network, "mainnet");
    EXPECT_EQ(got->Name, "qel-testnode");
  }
  // A transport failure is an error, not a free node.
  node.Stop();
  EXPECT_FALSE(FetchNodeInfo(*client, Bg()));
}

TEST_F(NodeMethodsTest, SpendableArithmeticAndLetterCase) {
  const std::string me = "0xabcdef0000000000000000000000000000000001";
  const std::string ME = "0xABCDEF0000000000000000000000000000000001";
  const std::string other = "0x0000000000000000000000000000000000000002";
  auto tx = [](std::string id, std::string from, std::string to, std::uint64_t amount, std::uint64_t fee) {
    return util::Json{{"id", id}, {"from", from}, {"to", to}, {"amount", amount}, {"fee", fee}, {"nonce", 0}};
  };
  // The balance is 10 and the only outgoing entry, "a", takes 5 + 1 = 6, leaving 4. The incoming 7
  // of "b" is listed as pending but not added, "c" touches neither side and is dropped, and the
  // immature 3 is reported without being subtracted.
  node.SetFault("getbalance", Fault::WrongResult({{"address", me}, {"balance", 10}, {"immature", 3}, {"nonce", 4}}));
  node.SetFault("getmempool", Fault::WrongResult({tx("a", me, other, 5, 1), tx("b", other, me, 7, 1),
                                                  tx("c", other, other, 100, 1)}));
  auto got = Spendable(Bg(), *client, ME);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->spendable, 4u);
  EXPECT_EQ(got->balance.Balance, 10u);
  EXPECT_EQ(got->balance.Immature, 3u);
  ASSERT_EQ(got->pending.size(), 2u);
  EXPECT_EQ(got->pending[0].ID, "a");
  EXPECT_EQ(got->pending[1].ID, "b");
  // The address goes to the node as the caller wrote it. Letter case is ignored only when mempool
  // entries are compared with it, which is how "a" and "b" were found for an upper-case address.
  EXPECT_EQ(node.Requests()[0].params, (util::Json{{"address", ME}}));

  // Outgoing beyond the balance, and a send to oneself counting as outgoing: 0, never negative.
  node.SetFault("getmempool", Fault::WrongResult({tx("a", me, other, 5, 1), tx("d", ME, me, 5, 1)}));
  got = Spendable(Bg(), *client, me);
  ASSERT_TRUE(got);
  // Two outgoing entries of 5 + 1 make 12 against a balance of 10. An unsigned subtraction would
  // wrap to a huge number, so the result has to stop at 0.
  EXPECT_EQ(got->spendable, 0u);
  EXPECT_EQ(got->pending.size(), 2u);
  // Sums that would wrap around 64 bits are no spendable amount either.
  node.SetFault("getmempool", Fault::WrongResult({tx("e", me, other, 18446744073709551615ULL, 2)}));
  got = Spendable(Bg(), *client, me);
  ASSERT_TRUE(got);
  // The amount plus its fee of 2 would wrap to 1, and 10 - 1 would wrongly offer 9 as spendable.
  EXPECT_EQ(got->spendable, 0u);

  // A failure of either call is the result's error.
  node.SetFault("getmempool", Fault::WrongResult("nope"));
  EXPECT_FALSE(Spendable(Bg(), *client, me));
}

TEST_F(NodeMethodsTest, SendThroughTheRealChecks) {
  auto key = core::PrivateKeyFromHex("4c0ab6625fdd4b97f9725e3f91fdaabefeb6d482746a4af40f53399132fc61c1");
  ASSERT_TRUE(key);
  const core::Address from = key->EthAddress();
  const core::Address to = *core::ParseAddress("0x00000000000000000000000000000000000000bb");
  const auto params = *core::ParamsFor("mainnet");
  node.Fund(from, 1000000);

  core::Tx tx{from, to, 400000, 1000, 0, {}};
  // Signing comes after every field is set, and the encoding and ID are taken from the signed
  // transaction.
  tx.Sign(params, *key);
  auto id = SendRawTransaction(*client, Bg(), util::HexEncode(tx.Encode()));
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(*id, tx.IDHex());

  auto spend = Spendable(Bg(), *client, from.String());
  ASSERT_TRUE(spend);
  EXPECT_EQ(spend->balance.Nonce, 1u);  // the mempool counts
  // The pending payment takes 400000 + 1000 units off the funded million although no block has
  // been mined.
  EXPECT_EQ(spend->spendable, 1000000u - 401000u);
  ASSERT_EQ(spend->pending.size(), 1u);
  EXPECT_EQ(spend->pending[0].ID, tx.IDHex());

  // A payment and a fee payment together.
  node.SetSendFee(5000, "0x00000000000000000000000000000000000000fe");
  // Nonce 0 is held by the payment still in the mempool, so this pair continues with 1 and 2. The
  // second pays exactly the 5000 units the node asks, to the address it named.
  core::Tx pay{from, to, 1000, 1000, 1, {}};
  core::Tx fee{from, *core::ParseAddress("0x00000000000000000000000000000000000000fe"), 5000, 1000, 2, {}};
  pay.Sign(params, *key);
  fee.Sign(params, *key);
  auto ids = SendRawTransactions(*client, Bg(), {util::HexEncode(pay.Encode()), util::HexEncode(fee.Encode())});
  ASSERT_TRUE(ids) << ids.error().message();
  // The IDs come back in the order the transactions were given, so a caller can match them by
  // position.
  EXPECT_EQ(*ids, (std::vector<std::string>{pay.IDHex(), fee.IDHex()}));

  auto mempool = GetMempool(*client, Bg());
  ASSERT_TRUE(mempool);
  EXPECT_EQ(mempool->size(), 3u);
}

TEST_F(NodeMethodsTest, BlocksAndRecent) {
  const core::Address watch = *core::ParseAddress("0x00000000000000000000000000000000000000aa");
  node.BuildChain(300, {.Miner = {}, .Watch = watch});
  auto block = GetBlock(*client, Bg(), 7);
  ASSERT_TRUE(block) << block.error().message();
  EXPECT_EQ(block->Height, 7u);
  ASSERT_EQ(block->Txs.size(), 1u);
  EXPECT_EQ(block->Txs[0].To, watch.String());
  ASSERT_EQ(block->Rewards.size(), 1u);
  // A block's reward is 5000000000 units plus the fee of the one transaction it holds.
  EXPECT_EQ(block->Rewards[0].Amount, 5000000000u + block->Txs[0].Fee);

  auto recent = GetRecent(*client, Bg());
  ASSERT_TRUE(recent);
  ASSERT_EQ(recent->size(), 200u);
  EXPECT_EQ(node.Requests().back().params, (util::Json{{"count", 200}}));
  // Recent blocks come newest first: the 200 returned from a chain of 300 start at the tip.
  EXPECT_EQ(recent->front().Height, 300u);

  // Height 301 is one past the tip. The node answers with a refusal, which IsRPCError tells apart
  // from a failed connection.
  auto missing = GetBlock(*client, Bg(), 301);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsRPCError(missing.error()));

  // Height 5 fails twice and then works. Both failures reach the caller, which shows that GetBlock
  // makes one attempt per call and leaves retrying to others.
  node.FailHeight(5, 2);
  EXPECT_FALSE(GetBlock(*client, Bg(), 5));
  EXPECT_FALSE(GetBlock(*client, Bg(), 5));
  EXPECT_TRUE(GetBlock(*client, Bg(), 5));
}

TEST(Records, RoundTripAndLenientKeys) {
  // The height is the largest unsigned 64-bit value and the time is negative, so a conversion
  // through the wrong integer type would show in the text or in the round trip.
  RPCBlock b{"ab", 18446744073709551615ULL, -5, "p", {{"0x01", 7}}, {{"id", "f", "t", 1, 2, 3}}};
  util::Json j = b;
  EXPECT_EQ(util::DumpJSON(j, {.indent = -1}),
            R"({"hash":"ab","height":18446744073709551615,"time":-5,"proof":"p","rewards":[{"to":"0x01","amount":7}],)"
            R"("txs":[{"id":"id","from":"f","to":"t","amount":1,"fee":2,"nonce":3}]})");
  RPCBlock back;
  ASSERT_TRUE(from_json(j, back));
  EXPECT_EQ(back, b);

  Balance bal;
  // Keys match in any letter case, an unknown key is skipped and a null is accepted in place of a
  // string.
  auto lenient = from_json(util::Json{{"Balance", 5}, {"NONCE", 2}, {"extra", "x"}, {"address", nullptr}}, bal);
  ASSERT_TRUE(lenient) << lenient.error().message();
  EXPECT_EQ(bal.Balance, 5u);
  EXPECT_EQ(bal.Nonce, 2u);
  auto bad = from_json(util::Json{{"txs", {{{"amount", -1}}}}}, back);
  ASSERT_FALSE(bad);
  // The message names the path to the bad value, from the list through the item's index to the
  // field.
  EXPECT_EQ(bad.error().message(), "\"txs\": item 0: \"amount\" should be a whole number from 0 to 18446744073709551615");
}

}  // namespace
}  // namespace qel::winwallet
