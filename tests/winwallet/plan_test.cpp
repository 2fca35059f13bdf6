/*
 * Checks how a send request becomes a plan: transactions ready to sign together with the figures
 * and warnings shown to the user. A nonce in the request makes the plan offline, with no questions
 * to the node. Without one, the plan checks the node's network, then uses its fee, the balance and
 * the mempool. Sender, recipient, fee and network are settled before balances matter, and sums
 * that pass 64 bits must end in a message, not in a small wrapped number.
 */
#include "winwallet/plan.h"

#include <gtest/gtest.h>

#include "send_support.h"
#include "util/json.h"
#include "winwallet/broadcast.h"

namespace qel::winwallet {
namespace {

using test::kCoin;
using test::TestAddress;

const std::string kZero = "0x0000000000000000000000000000000000000000";

class PlanTest : public test::NodeTest {};

// Failures that end a plan before any balance is read, offline or without a node.
TEST_F(PlanTest, RefusalsBeforeTheBalance) {
  // The settings fee is part of a case because a blank request fee falls back to it and must then
  // pass the same minimum.
  struct Case {
    const char* name;
    SendRequest req;
    std::string from;
    std::string cfg_fee;
    bool with_client;
    std::string error;
  };
  const std::string me = TestAddress('1');
  const std::string you = TestAddress('2');
  // Most requests carry a nonce, which keeps them offline; the last has neither nonce nor client.
  // The junk amount beside "send everything" shows that this choice is refused before the amount
  // is read. At eight decimals, 184467440737.09551616 is one unit more than 64 bits hold. The same
  // figure ending in 15 fits by itself, but goes over once the 0.0001 fee is added.
  const std::vector<Case> cases = {
      {"bad sender", {.To = you, .Amount = "1", .Nonce = 0}, "0x12", "0.0001", true,
       core::ParseAddress("0x12").error().message()},
      {"bad recipient", {.To = "0x12", .Amount = "1", .Nonce = 0}, me, "0.0001", true,
       "that is not a QEL address: it should be 0x followed by 40 hex characters (0-9, a-f)"},
      {"zero recipient", {.To = kZero, .Amount = "1", .Nonce = 0}, me, "0.0001", true,
       "that is the all-zero address; coins sent there can never be spent"},
      {"link to zero", {.To = "qel:" + kZero + "?amount=1&x=%zz&&=", .Amount = "1", .Nonce = 0}, me, "0.0001", true,
       "that is the all-zero address; coins sent there can never be spent"},
      {"link with junk address", {.To = "qel:0xnothex?amount=1", .Amount = "1", .Nonce = 0}, me, "0.0001", true,
       "that is not a QEL address: it should be 0x followed by 40 hex characters (0-9, a-f)"},
      {"fee zero", {.To = you, .Amount = "1", .Fee = "0", .Nonce = 0}, me, "0.0001", true,
       "the fee must be at least 0.00001 QEL on mainnet"},
      {"fee below minimum", {.To = you, .Amount = "1", .Fee = "0.00000999", .Nonce = 0}, me, "0.0001", true,
       "the fee must be at least 0.00001 QEL on mainnet"},
      {"blank fee uses a settings fee below minimum", {.To = you, .Amount = "1", .Fee = "  \t", .Nonce = 0}, me,
       "0.000001", true, "the fee must be at least 0.00001 QEL on mainnet"},
      {"fee not a number", {.To = you, .Amount = "1", .Fee = "1,5", .Nonce = 0}, me, "0.0001", true,
       "fee: use a dot for decimals, e.g. 12.5, and no thousands separators"},
      {"fee beyond 64 bits", {.To = you, .Amount = "1", .Fee = "184467440737.09551616", .Nonce = 0}, me, "0.0001",
       true, "fee: amount is too large"},
      {"testnet", {.To = you, .Amount = "1", .Nonce = 0, .Network = "testnet"}, me, "0.0001", true,
       "this wallet is for mainnet only (asked for \"testnet\")"},
      {"offline everything, before the amount", {.To = you, .Amount = "junk", .Nonce = 3, .All = true}, me, "0.0001",
       true, "\"send everything\" needs the node to know the balance; enter an amount when signing offline"},
      {"offline bad amount", {.To = you, .Amount = "1.2.3", .Nonce = 3}, me, "0.0001", true,
       "\"1.2.3\" is not a number"},
      {"offline zero amount", {.To = you, .Amount = "0", .Nonce = 3}, me, "0.0001", true,
       "the amount must be more than zero"},
      {"offline amount at the limit plus fee", {.To = you, .Amount = "184467440737.09551615", .Nonce = 3}, me,
       "0.0001", true, "amount is too large"},
      {"online without client", {.To = you, .Amount = "1"}, me, "0.0001", false,
       "no node to ask for the nonce; give a nonce to sign offline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fee is set for each case, since cfg belongs to the fixture and would keep the previous
    // value.
    cfg.Fee = c.cfg_fee;
    auto p = MakePlan(util::Context::Background(), c.with_client ? client.get() : nullptr, cfg, c.from, c.req);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(), c.error);
  }
  EXPECT_TRUE(node->Requests().empty()) << "a refused or offline plan asked the node";
}

TEST_F(PlanTest, OfflineWithNonceAsksNoNodeAndOmitsBalanceKeys) {
  cfg.Fee = "0.0002";
  // Blanks around the address are dropped. The total is 1,250,000,000 units for 12.5 QEL plus
  // 20,000 for the fee.
  auto p = plan({.To = "  " + test::TestAddress('2') + "\n", .Amount = "12.5", .Fee = " ", .Nonce = 7});
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_TRUE(node->Requests().empty());
  EXPECT_TRUE(p->Offline);
  EXPECT_EQ(p->Nonce, 7u);
  EXPECT_EQ(p->Fee.QEL, "0.0002");  // the blank fee fell back to the settings
  EXPECT_EQ(p->Total.Units, "1250020000");
  EXPECT_EQ(p->tx.Nonce, 7u);
  EXPECT_FALSE(p->feeTx);
  util::Json j = *p;
  // Comparing the entire key list in order also catches keys that should be absent, such as the
  // balance figures, the node fee and empty warnings.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"network", "chain_tag", "from", "to", "amount", "fee", "total", "nonce",
                                            "offline", "to_self"}));
  EXPECT_EQ(j["chain_tag"], "QEL-mainnet-1");
}

TEST_F(PlanTest, NodeFeeArithmeticSendingEverything) {
  node->SetSendFee(100000, test::TestAddress('3'));  // 0.001
  fund('1', kCoin);
  auto p = plan({.To = test::TestAddress('2'), .All = true});
  ASSERT_TRUE(p) << p.error().message();
  // Two transactions go out, so two miner fees of 0.0001 and the node's 0.001 come off 1 QEL,
  // leaving 0.9988. The total counts the fees too and is the full 1 QEL, so nothing remains after
  // it.
  EXPECT_EQ(p->Amount.QEL, "0.9988");
  EXPECT_EQ(p->Total.QEL, "1");
  EXPECT_EQ(p->After->QEL, "0");
  EXPECT_EQ(p->Spendable->QEL, "1");
  ASSERT_TRUE(p->NodeFee);
  EXPECT_EQ(p->NodeFee->Node, node->RPCURL());
  EXPECT_EQ(p->NodeFee->Name, "qel-testnode");
  EXPECT_EQ(p->NodeFee->Address, test::TestAddress('3'));
  EXPECT_EQ(p->NodeFee->Amount.QEL, "0.001");
  EXPECT_EQ(p->NodeFee->MinerFee.QEL, "0.0001");
  ASSERT_TRUE(p->feeTx);
  // The fee payment takes the nonce right after the payment's, so the two can wait in the mempool
  // together.
  EXPECT_EQ(p->feeTx->Nonce, p->tx.Nonce + 1);
  EXPECT_EQ(p->feeTx->Amount, 100000u);
  EXPECT_EQ(p->feeTx->To, *core::ParseAddress(test::TestAddress('3')));
  util::Json j = *p;
  EXPECT_EQ(util::DumpJSON(j["node_fee"], {.indent = -1}),
            R"({"node":")" + node->RPCURL() + R"(","name":"qel-testnode","address":")" + test::TestAddress('3') +
                R"(","amount":{"units":"100000","qel":"0.001","display":"0.001"},"miner_fee":{"units":"10000","qel":"0.0001","display":"0.0001"}})");
  EXPECT_FALSE(j.contains("warnings"));
}

TEST_F(PlanTest, NothingToSendWhenFeesEatEverything) {
  node->SetSendFee(100000, test::TestAddress('3'));
  fund('1', 120000);  // 0.0012 = fee + fee + node fee exactly
  // The fees are covered to the last unit, but the amount left would be 0, and that counts as
  // nothing to send.
  auto p = plan({.To = test::TestAddress('2'), .All = true});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "nothing to send: 0.0012 QEL spendable does not cover the 0.0012 QEL in fees");
}

TEST_F(PlanTest, SenderThatIsTheFeeAddressPaysNoNodeFee) {
  node->SetSendFee(100000, test::TestAddress('1'));
  fund('1', kCoin);
  auto p = plan({.To = test::TestAddress('2'), .All = true});
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_FALSE(p->NodeFee);
  EXPECT_FALSE(p->feeTx);
  // Paying the node fee to oneself is skipped along with its miner fee, so only one 0.0001 comes
  // off.
  EXPECT_EQ(p->Amount.QEL, "0.9999");
}

TEST_F(PlanTest, NotEnoughListsItsClausesInOrder) {
  const auto me = test::TestKey('1');
  fund('1', kCoin);
  node->Mine(1, me.EthAddress());  // an immature reward
  // A pending send of 0.5 + 0.0001 from this address.
  auto pending = plan({.To = test::TestAddress('2'), .Amount = "0.5"});
  ASSERT_TRUE(pending) << pending.error().message();
  auto signed_txs = pending->Sign(me);
  ASSERT_TRUE(signed_txs);
  ASSERT_TRUE(BroadcastAll(*client, util::Context::Background(), *signed_txs));
  const std::uint64_t immature = node->Account(me.EthAddress()).Immature;
  // The maturing clause is expected below, so there has to be an immature reward for it to report.
  ASSERT_GT(immature, 0u);

  node->SetSendFee(100000, test::TestAddress('3'));
  // The pending 0.5001 leaves 0.4999 of the 1 QEL. The new send needs 0.5 + 0.001 for the node + 2
  // x 0.0001 for the miners = 0.5012. The clauses then follow in a fixed order: node fee, maturing
  // rewards, waiting sends.
  auto p = plan({.To = test::TestAddress('2'), .Amount = "0.5"});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(),
            "not enough spendable QEL: you have 0.4999, this would spend 0.5012"
            " (including the node's 0.001 QEL send fee)"
            " (" + FormatAmount(immature) + " QEL from mining is still maturing and cannot be spent yet)"
            " (0.5001 QEL is tied up in sends still waiting in the mempool)");
}

TEST_F(PlanTest, ZeroAmountAndSumsBeyond64Bits) {
  fund('1', kCoin);
  struct Case {
    SendRequest req;
    std::string error;
  };
  const std::string you = test::TestAddress('2');
  // Online, a sum past 64 bits is reported against the balance as "more than" the largest amount,
  // where the offline plan says only that the amount is too large. In the last case the fee fits
  // alone and overflows when the 1 QEL is added.
  const std::vector<Case> cases = {
      {{.To = you, .Amount = "0"}, "the amount must be more than zero"},
      {{.To = you, .Amount = "184467440737.09551615"},
       "not enough spendable QEL: you have 1, this would spend more than 184,467,440,737.09551615"},
      {{.To = you, .Amount = "1", .Fee = "184467440737"},
       "not enough spendable QEL: you have 1, this would spend more than 184,467,440,737.09551615"},
  };
  for (const Case& c : cases) {
    auto p = plan(c.req);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(), c.error);
  }
  // Too little to pay even the fee: the balance message comes before the zero-amount one.
  fund('4', 5000);
  // The second argument replaces the default sender, key 1. This address holds 5000 units against
  // a fee of 10000, whereas the first case above could pay its fee and so got the zero-amount
  // message.
  auto p = plan({.To = you, .Amount = "0"}, test::TestAddress('4'));
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "not enough spendable QEL: you have 0.00005, this would spend 0.0001");
}

TEST_F(PlanTest, NodeFeeAtTheLimitNeverWrapsAround) {
  node->SetSendFee(UINT64_MAX, test::TestAddress('3'));
  fund('1', kCoin);
  // Added without a check, the node fee and two miner fees of 10000 would wrap to 19999 units, and
  // 1 QEL would seem to be plenty.
  auto all = plan({.To = test::TestAddress('2'), .All = true});
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message(),
            "nothing to send: 1 QEL spendable does not cover the more than 184,467,440,737.09551615 QEL in fees");
  // The ordinary amount takes a separate path with its own sum: with 0.1 QEL added it would wrap
  // to 10019999 units, again less than the balance.
  auto some = plan({.To = test::TestAddress('2'), .Amount = "0.1"});
  ASSERT_FALSE(some);
  EXPECT_EQ(some.error().message(),
            "not enough spendable QEL: you have 1, this would spend more than 184,467,440,737.09551615"
            " (including the node's 184,467,440,737.09551615 QEL send fee)");
}

TEST_F(PlanTest, NodeOnAnotherNetworkStopsThePlan) {
  node->SetNetwork("testnet");
  auto p = plan({.To = test::TestAddress('2'), .Amount = "1"});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "the node at " + node->RPCURL() +
                                     " is on testnet, but this wallet is set to mainnet. Switch network, or pick a "
                                     "mainnet node");
  // The network is compared before the balance is read, so figures from the wrong chain do not
  // enter a plan.
  EXPECT_EQ(node->RequestCount("getbalance"), 0u);
}

TEST_F(PlanTest, WarningThresholds) {
  const std::string me = test::TestAddress('1');
  const std::string you = test::TestAddress('2');
  const std::string self = "This sends to your own address. You only lose the fee.";
  const std::string larger = "The fee is larger than the amount being sent.";
  struct Case {
    SendRequest req;
    std::vector<std::string> warnings;
  };
  // The high-fee warning starts at exactly 1 QEL: one unit less gives none. The amounts in the
  // first two cases are larger than the fees, to keep the other fee warning out. The last case
  // sets off three warnings and fixes their order: own address, fee above amount, high fee. The
  // nonces keep these plans offline, so no funds are needed.
  const std::vector<Case> cases = {
      {{.To = you, .Amount = "1", .Fee = "0.99999999", .Nonce = 1}, {}},
      {{.To = you, .Amount = "2", .Fee = "1", .Nonce = 1},
       {"That is a very high fee (1 QEL). The usual fee is 0.0001."}},
      {{.To = you, .Amount = "0.00005", .Fee = "0.0001", .Nonce = 1}, {larger}},
      {{.To = me, .Amount = "0.5", .Fee = "1.5", .Nonce = 1},
       {self, larger, "That is a very high fee (1.5 QEL). The usual fee is 0.0001."}},
  };
  for (const Case& c : cases) {
    auto p = plan(c.req);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->Warnings, c.warnings) << c.req.Fee;
    EXPECT_EQ(p->ToSelf, c.req.To == me);
  }
}

TEST_F(PlanTest, RecipientForms) {
  const std::string you = test::TestAddress('2');
  std::string upper = "0X" + you.substr(2);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // A bare address in capitals and two links must lead to the same recipient. An unreadable amount
  // or a broken escape in the query does not spoil the link's address.
  for (const std::string& to : {upper, "qel:" + you + "?amount=99&label=Bob", " QEL:" + you + "?amount=x&junk=%%& "}) {
    auto p = plan({.To = to, .Amount = "0.25", .Nonce = 0});
    ASSERT_TRUE(p) << to << ": " << p.error().message();
    EXPECT_EQ(p->To, you);
    EXPECT_EQ(p->Amount.QEL, "0.25");  // never the link's amount
  }
}

TEST(SendRequestJSON, OmissionsAndReading) {
  // An empty fee is still written, while an unset nonce or network and a false "all" are left out.
  util::Json plain = SendRequest{.To = "a", .Amount = "1", .Fee = ""};
  EXPECT_EQ(util::DumpJSON(plain, {.indent = -1}), R"({"to":"a","amount":"1","fee":""})");
  // Nonce 0 has to be written because it differs from no nonce: the first means signing offline,
  // the second asks the node.
  util::Json full = SendRequest{.To = "a", .Amount = "", .Fee = "0.1", .Nonce = 0, .Network = "mainnet", .All = true};
  EXPECT_EQ(util::DumpJSON(full, {.indent = -1}),
            R"({"to":"a","amount":"","fee":"0.1","nonce":0,"network":"mainnet","all":true})");
  SendRequest back;
  // Keys are read in any letter case, as "TO" and "Fee" show.
  ASSERT_TRUE(from_json(*util::ParseJSON(R"({"TO":"a","amount":"","Fee":"0.1","nonce":0,"network":"mainnet","all":true})"), back));
  EXPECT_EQ(back, (SendRequest{.To = "a", .Amount = "", .Fee = "0.1", .Nonce = 0, .Network = "mainnet", .All = true}));
  // A negative nonce is an error and is not turned into a huge unsigned one; a number given for
  // the recipient is refused as well.
  EXPECT_FALSE(from_json(*util::ParseJSON(R"({"to":"a","nonce":-1})"), back));
  EXPECT_FALSE(from_json(*util::ParseJSON(R"({"to":5})"), back));
}

}  // namespace
}  // namespace qel::winwallet
