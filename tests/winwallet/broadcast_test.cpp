/*
 * Follows a planned send through its last two steps: signing the plan and handing the transactions
 * to a node. The SignTest cases plan against a test node, sign with the key of the funded address,
 * and compare the returned ids with the node's log and mempool. The rest covers what the user
 * reads when this fails: refusals with an explanation added by explainReject, replies that lack
 * ids, and nodes that cannot be reached.
 */
#include "winwallet/broadcast.h"

#include <gtest/gtest.h>

#include "send_support.h"
#include "winwallet/plan.h"

namespace qel::winwallet {
namespace {

using test::kCoin;

class SignTest : public test::NodeTest {
 protected:
  // Gives a plan with two transactions: 0.25 QEL to address '2' and the node's fee to address '3'.
  // The node must charge its fee before plan() runs, since the plan takes the fee from what the
  // node asks at that time.
  Plan feePlan() {
    node->SetSendFee(100000, test::TestAddress('3'));
    fund('1', kCoin);
    auto p = plan({.To = test::TestAddress('2'), .Amount = "0.25"});
    EXPECT_TRUE(p) << p.error().message();
    return *p;
  }
};

TEST_F(SignTest, TwoTransactionsWithConsecutiveNoncesSignedAlikeEachTime) {
  const Plan p = feePlan();
  // A copy taken before signing, to show at the end that Sign works on copies and leaves the plan
  // as it was.
  const core::Tx unsigned_tx = p.tx;
  auto first = p.Sign(test::TestKey('1'));
  auto second = p.Sign(test::TestKey('1'));
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_EQ(first->size(), 2u);
  // Signing has no random part: the same plan and key give equal transactions, signatures
  // included, and therefore equal ids.
  EXPECT_EQ(*first, *second);
  const core::Tx& pay = (*first)[0];
  const core::Tx& fee = (*first)[1];
  // Both transactions leave the same address, so they need consecutive nonces. This fixes their
  // order: the payment comes first, the fee directly after it.
  EXPECT_EQ(fee.Nonce, pay.Nonce + 1);
  EXPECT_EQ(fee.From, pay.From);
  EXPECT_EQ(pay.To, *core::ParseAddress(test::TestAddress('2')));
  EXPECT_EQ(fee.To, *core::ParseAddress(test::TestAddress('3')));
  EXPECT_TRUE(pay.VerifySig(p.params));
  EXPECT_TRUE(fee.VerifySig(p.params));
  // The plan itself stays unsigned.
  EXPECT_EQ(p.tx, unsigned_tx);
  EXPECT_EQ(p.tx.Sig, core::Signature{});
  EXPECT_EQ(p.feeTx->Sig, core::Signature{});
}

TEST_F(SignTest, KeyOfAnotherAddressSignsNothing) {
  const Plan p = feePlan();
  // A key that is valid but belongs to another address and a default-made key end in the same
  // refusal, and no signed transaction comes back.
  for (const core::PrivateKey& key : {test::TestKey('2'), core::PrivateKey()}) {
    auto txs = p.Sign(key);
    ASSERT_FALSE(txs);
    EXPECT_EQ(txs.error().message(), "this wallet's key does not own the sending address");
  }
}

TEST_F(SignTest, PaymentAndFeeGoInOneRequestPaymentFirst) {
  const Plan p = feePlan();
  auto txs = p.Sign(test::TestKey('1'));
  ASSERT_TRUE(txs);
  // Planning has already sent requests to the node. Clearing them lets the test insist on exactly
  // one request for the whole broadcast.
  node->ClearLog();
  auto ids = BroadcastAll(*client, util::Context::Background(), *txs);
  ASSERT_TRUE(ids) << ids.error().message();
  // The ids are compared with those computed locally, in the order of the transactions sent.
  EXPECT_EQ(*ids, (std::vector<std::string>{(*txs)[0].IDHex(), (*txs)[1].IDHex()}));
  auto log = node->Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "sendrawtransactions");
  EXPECT_EQ(log[0].params, (util::Json{{"txs", {TxHex((*txs)[0]), TxHex((*txs)[1])}}}));
  EXPECT_EQ(node->Mempool().size(), 2u);
}

TEST_F(SignTest, OneTransactionUsesTheSingleMethod) {
  // No fee is set on this node, so the plan holds the payment alone.
  fund('1', kCoin);
  auto p = plan({.To = test::TestAddress('2'), .Amount = "0.25"});
  ASSERT_TRUE(p);
  auto txs = p->Sign(test::TestKey('1'));
  ASSERT_TRUE(txs);
  ASSERT_EQ(txs->size(), 1u);
  node->ClearLog();
  auto ids = BroadcastAll(*client, util::Context::Background(), *txs);
  ASSERT_TRUE(ids) << ids.error().message();
  EXPECT_EQ(*ids, std::vector<std::string>{(*txs)[0].IDHex()});
  EXPECT_EQ(node->RequestCount("sendrawtransaction"), 1u);
  EXPECT_EQ(node->RequestCount("sendrawtransactions"), 0u);
  // Two hex digits per byte: a signed transaction takes 129 bytes.
  EXPECT_EQ(TxHex((*txs)[0]).size(), 258u);
  // Sent again, the node answers "already known"; the transaction is found in the mempool, so
  // the send has happened: its id, and where it is.
  std::string held;
  // The last argument receives a note on where the node already has the transaction; the returned
  // id looks the same as after a first send.
  auto again = Broadcast(*client, util::Context::Background(), (*txs)[0], &held);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, (*txs)[0].IDHex());
  EXPECT_EQ(held, "This transaction is already in the mempool");
  EXPECT_EQ(node->Mempool().size(), 1u);
}

TEST_F(SignTest, OfflineSignedPaymentThroughAChargingNodeIsExplained) {
  node->SetSendFee(100000, test::TestAddress('3'));
  fund('1', kCoin);
  auto p = plan({.To = test::TestAddress('2'), .Amount = "0.25", .Nonce = 0});
  ASSERT_TRUE(p);
  auto txs = p->Sign(test::TestKey('1'));
  ASSERT_TRUE(txs);
  // Only the payment is sent, to a node that wants a fee with it, so the node refuses.
  auto id = Broadcast(*client, util::Context::Background(), txs->front());
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().message().starts_with("node fee required: "));
  // The node's own words stay in front, and the explanation follows on a new line. Only the start
  // and the end are compared, which leaves the node free to add details in between.
  EXPECT_TRUE(id.error().message().ends_with("\n(this node charges a fee per send. Online sends add it automatically; "
                                             "a transaction signed offline has no fee payment, so broadcast it "
                                             "through a free node, e.g. the pool website)"));
}

// A node that accepts but does not account for every transaction is an error, not a crash.
TEST_F(SignTest, RepliesWithoutIds) {
  const Plan p = feePlan();
  auto two = p.Sign(test::TestKey('1'));
  ASSERT_TRUE(two);
  // A single transaction makes BroadcastAll use the other RPC method, whose reply holds one id and
  // not a list.
  std::vector<core::Tx> one{two->front()};
  struct Case {
    const char* method;
    util::Json result;
    const std::vector<core::Tx>* txs;
    std::string error;
  };
  const std::string unknown =
      ", so it is not known which it took; look at the address's activity before sending again";
  // Only ids with text in them count: a null result or an empty list gives 0, and {"ab", ""} gives
  // 1 for 2 transactions. The message warns against simply sending again, because the node may
  // have taken some of them.
  const std::vector<Case> cases = {
      {"sendrawtransactions", util::Json{{"txids", util::Json::array()}}, &*two,
       "the node answered with 0 transaction ids for 2 transactions" + unknown},
      {"sendrawtransactions", nullptr, &*two, "the node answered with 0 transaction ids for 2 transactions" + unknown},
      {"sendrawtransactions", util::Json{{"txids", util::Json::array({"ab"})}}, &*two,
       "the node answered with 1 transaction ids for 2 transactions" + unknown},
      {"sendrawtransactions", util::Json{{"txids", util::Json::array({"ab", ""})}}, &*two,
       "the node answered with 1 transaction ids for 2 transactions" + unknown},
      {"sendrawtransaction", util::Json::object(), &one,
       "the node answered without a transaction id, so it is not known whether it took the transaction; look at "
       "the address's activity before sending again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(util::DumpJSON(c.result, {.indent = -1}));
    node->SetFault(c.method, testnode::Fault::WrongResult(c.result));
    auto ids = BroadcastAll(*client, util::Context::Background(), *c.txs);
    ASSERT_FALSE(ids);
    EXPECT_EQ(ids.error().message(), c.error);
    // The cases use two methods, so a fault left in place would outlive its own case.
    node->ClearFaults();
  }
}

TEST(ExplainReject, Table) {
  const std::string fee_text =
      "(this node charges a fee per send. Online sends add it automatically; a transaction signed offline has no fee "
      "payment, so broadcast it through a free node, e.g. the pool website)";
  const std::string nonce_text =
      "(the nonce is out of date: another transaction from this address got there first, or an offline-signed "
      "transaction used the wrong nonce. Sign it again.)";
  const std::string sig_text =
      "(the signature does not match: usually the transaction was signed for a different network than this node runs)";
  const std::string funds_text = "(not enough spendable QEL; block rewards stay locked for 60 blocks)";
  struct Case {
    util::Error in;
    std::string out;
    bool still_rpc;
  };
  // The words are looked for in any letter case, and the first match wins: node fee, then nonce,
  // then signature, then funds or balance. So "bad signature and nonce" gets the nonce text. Only
  // refusals by a node are explained; a transport error that mentions a nonce stays as it is.
  const std::vector<Case> cases = {
      {RPCError("Nonce TOO LOW"), "Nonce TOO LOW\n" + nonce_text, false},
      {RPCError("node fee required; also the nonce"), "node fee required; also the nonce\n" + fee_text, false},
      {RPCError("Node Fee Required"), "Node Fee Required\n" + fee_text, false},
      {RPCError("invalid signature"), "invalid signature\n" + sig_text, false},
      {RPCError("Insufficient funds"), "Insufficient funds\n" + funds_text, false},
      {RPCError("low balance"), "low balance\n" + funds_text, false},
      {RPCError("no FUNDS"), "no FUNDS\n" + funds_text, false},
      {RPCError("bad signature and nonce"), "bad signature and nonce\n" + nonce_text, false},
      {RPCError("transaction already known"), "transaction already known", true},
      {util::Error("nonce of a transport error"), "nonce of a transport error", false},
      {util::CancelledError(), "context canceled", false},
  };
  for (const Case& c : cases) {
    util::Error out = explainReject(c.in);
    EXPECT_EQ(out.message(), c.out);
    // An explained error no longer counts as an RPC error, while a refusal without a matching
    // explanation still does. Callers that test for RPC errors must do so before explaining.
    EXPECT_EQ(IsRPCError(out), c.still_rpc) << c.out;
  }
  // The kind has to survive as well as the text, so callers can still tell a cancelled send from a
  // failed one.
  EXPECT_TRUE(explainReject(util::CancelledError()).is(util::ErrorKind::Cancelled));
}

TEST(Broadcast, UnreachableNodeIsReportedWithoutExplanation) {
  auto client = NewClient("http://127.0.0.1:9");
  core::Tx tx;
  tx.Nonce = 1;  // "nonce" must not pull in an explanation for a transport failure
  auto id = BroadcastAll(*client, util::Context::Background(), {tx});
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().message().starts_with("cannot reach a QEL node at http://127.0.0.1:9 ("))
      << id.error().message();
  // Explanations are added after a line break, so a message without one has had nothing added.
  EXPECT_EQ(id.error().message().find('\n'), std::string::npos);
}

}  // namespace
}  // namespace qel::winwallet
