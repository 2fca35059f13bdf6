// plan, send and sign through the bridge against the test node.
#include <gtest/gtest.h>

#include "node_fixture.h"
#include "core/tx.h"
#include "util/hex.h"

namespace qel::bridge::test {
namespace {

// Compared with the reply's error as a whole, so a change of wording in the bridge has to be made
// here too.
constexpr const char* kChanged =
    "the transaction changed after you reviewed it (for example the balance moved). Review it again";

// Each test starts with wallet 1 open and ten coins on its address. The usual path is plan, then
// confirmOf, then sign or send with the same request, as the page does it.
class SendTest : public NodeBridgeTest {
 protected:
  void SetUp() override {
    NodeBridgeTest::SetUp();
    makeWallet('1');
    node->Fund(Key('1').EthAddress(), 10 * kCoin);
  }
  // The amount is coin text, while the plan answers in units as well: "1.5" comes back as
  // 150000000.
  static util::Json request(std::string amount = "1.5") {
    return {{"to", Addr('2')}, {"amount", std::move(amount)}, {"fee", ""}};
  }
  // What the page sends back after showing the plan.
  static util::Json confirmOf(const util::Json& plan) {
    // The figures go back as the plan's unit texts, not as coin text; ReviewCheck shows that "1.5"
    // is refused in this place.
    return {{"to", plan["to"]},
            {"amount", plan["amount"]["units"]},
            {"fee", plan["fee"]["units"]},
            {"total", plan["total"]["units"]}};
  }
};

TEST_F(SendTest, PlanToMinedTransaction) {
  const util::Json plan = ok("plan", request());
  ASSERT_EQ(plan["from"], Addr('1'));
  EXPECT_EQ(plan["amount"]["units"], "150000000");
  EXPECT_FALSE(plan["offline"].get<bool>());

  const util::Json sent = ok("send", {{"req", request()}, {"pass", Bytes(kPass)}, {"confirm", confirmOf(plan)}});
  ASSERT_TRUE(sent.contains("txid")) << sent.dump();
  EXPECT_FALSE(sent.contains("fee_txid"));
  // 258 hex digits are a transaction of 129 bytes.
  EXPECT_EQ(sent["hex"].get<std::string>().size(), 258u);
  EXPECT_EQ(sent["plan"]["total"], plan["total"]);
  // The id the reply names is the payment's own id and the node has it.
  auto tx = core::DecodeTx(*util::HexDecode(sent["hex"].get<std::string>()));
  // An assertion, because the lines below read through tx, which is empty when decoding fails.
  ASSERT_TRUE(tx.has_value());
  EXPECT_EQ(sent["txid"], tx->IDHex());
  ASSERT_EQ(node->Mempool().size(), 1u);

  // The block pays a third key, so its reward does not disturb the two balances involved. The
  // recipient had nothing before, so its balance afterwards is exactly the payment.
  node->Mine(1, Key('9').EthAddress());
  EXPECT_TRUE(node->Mempool().empty());
  EXPECT_EQ(node->Account(Key('2').EthAddress()).Balance, 150000000u);
  EXPECT_EQ(node->Account(Key('1').EthAddress()).Nonce, 1u);
  EXPECT_EQ(node->BlockAt(node->Height())->Txs.size(), 1u);
}

// The review check: the fresh plan against what the page showed.
TEST_F(SendTest, ReviewCheck) {
  // One plan serves all the cases. They go through sign, which puts nothing on the node, so the
  // sender's balance and nonce stay put and the plan remains comparable from the first case to the
  // last.
  const util::Json plan = ok("plan", request());
  struct Case {
    const char* name;
    std::function<void(util::Json&)> edit;  // applied to the confirm record; nullptr: leave it out
    bool passes;
  };
  // The loop starts at 2 to step over the "0x", which is then replaced by "0X": 0xab becomes 0XAB.
  const std::string upper_to = [&] {
    std::string s = plan["to"];
    for (std::size_t i = 2; i < s.size(); ++i) s[i] = static_cast<char>(std::toupper(s[i]));
    return "0X" + s.substr(2);
  }();
  // Figures must match as texts: 0150000000 is the same number as 150000000 and is still refused.
  // The recipient's letter case makes no difference. An empty total lifts the check of the total
  // alone, so a wrong amount beside it is still caught.
  const Case cases[] = {
      {"as reviewed", [](util::Json&) {}, true},
      {"recipient in upper case", [&](util::Json& c) { c["to"] = upper_to; }, true},
      {"empty total skips only the total", [](util::Json& c) { c["total"] = ""; }, true},
      {"no confirm at all", nullptr, true},
      {"other recipient", [](util::Json& c) { c["to"] = Addr('3'); }, false},
      {"amount differs by one unit", [](util::Json& c) { c["amount"] = "150000001"; }, false},
      {"amount as coin text", [](util::Json& c) { c["amount"] = "1.5"; }, false},
      {"amount with a leading zero", [](util::Json& c) { c["amount"] = "0150000000"; }, false},
      {"fee differs", [](util::Json& c) { c["fee"] = "1"; }, false},
      {"total differs", [](util::Json& c) { c["total"] = "1"; }, false},
      {"empty total but amount differs", [](util::Json& c) { c["total"] = ""; c["amount"] = "1"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    util::Json params = {{"req", request()}, {"pass", Bytes(kPass)}};
    // An empty std::function tests false, so that case sends no confirm record at all and shows
    // that the check is made just when one is given.
    if (c.edit) {
      util::Json confirm = confirmOf(plan);
      c.edit(confirm);
      params["confirm"] = confirm;
    }
    util::Json reply = call("sign", params);
    EXPECT_EQ(reply["ok"].get<bool>(), c.passes) << reply.dump();
    if (!c.passes) {
      EXPECT_EQ(reply["error"], kChanged);
    }
  }
  // Nothing was sent by any of them.
  EXPECT_TRUE(node->Mempool().empty());
}

// A balance that grew leaves a fixed amount's figures alone but changes "send everything".
TEST_F(SendTest, BalanceMovedAfterReview) {
  // Both plans are made at a balance of ten coins, before the extra coin arrives. The 1.5 coins
  // cost the same at eleven, but "all" is worked out from the balance, so its reviewed amount and
  // total are out of date.
  const util::Json fixed = ok("plan", request());
  util::Json everything_req = {{"to", Addr('2')}, {"all", true}};
  const util::Json everything = ok("plan", everything_req);
  node->Fund(Key('1').EthAddress(), kCoin);
  EXPECT_EQ(error("send", {{"req", everything_req}, {"pass", Bytes(kPass)}, {"confirm", confirmOf(everything)}}),
            kChanged);
  ok("send", {{"req", request()}, {"pass", Bytes(kPass)}, {"confirm", confirmOf(fixed)}});
  // One transaction in the pool is the fixed payment; the refused send before it left nothing
  // behind.
  EXPECT_EQ(node->Mempool().size(), 1u);
}

TEST_F(SendTest, NonceMeansNoNodeAtAll) {
  makeApp({.node = node->RPCURL()});  // a fresh bridge that has made no node client yet
  // Cleared before the plan, so that the empty log checked below speaks for plan and sign
  // together.
  node->ClearLog();
  util::Json req = request();
  req["nonce"] = 7;
  const util::Json plan = ok("plan", req);
  EXPECT_TRUE(plan["offline"].get<bool>());
  const util::Json signed_tx = ok("sign", {{"req", req}, {"pass", Bytes(kPass)}, {"confirm", confirmOf(plan)}});
  // The streamed text is evaluated just when the check fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(node->Requests().empty()) << node->Requests().front().method;
  {
    // The client pointer is shared state of the App and is read under its mutex. The inner scope
    // releases the lock before the next call into the bridge.
    std::lock_guard lock(app->mu);
    EXPECT_EQ(app->cl, nullptr);
  }
  EXPECT_EQ(signed_tx["plan"]["nonce"], 7);
  EXPECT_EQ(signed_tx["txid"].get<std::string>().size(), 64u);
  EXPECT_FALSE(signed_tx.contains("warning"));
  EXPECT_TRUE(signed_tx["qr"].get<std::string>().starts_with("data:image/png;base64,"));
  auto tx = core::DecodeTx(*util::HexDecode(signed_tx["hex"].get<std::string>()));
  ASSERT_TRUE(tx.has_value());
  // The nonce is read back from the signed bytes, not just from the plan in the reply, so it is
  // known to be in what gets broadcast.
  EXPECT_EQ(tx->Nonce, 7u);
  EXPECT_EQ(signed_tx["txid"], tx->IDHex());

  // The same request that sign accepted is refused by send, and the log stays empty, so the
  // refusal comes before the node is asked anything.
  EXPECT_EQ(error("send", {{"req", req}, {"pass", Bytes(kPass)}}),
            "to send now, leave the nonce empty; a fixed nonce is for offline signing");
  EXPECT_TRUE(node->Requests().empty());
}

TEST_F(SendTest, NodeFeePair) {
  const std::string fee_address = Addr('8');
  // The node now asks 50000 units for a send, payable to key 8. It is set before the plan, which
  // has to show the fee.
  node->SetSendFee(50000, fee_address);
  const util::Json plan = ok("plan", request());
  ASSERT_TRUE(plan.contains("node_fee")) << plan.dump();

  // Signing comes first and leaves the pool empty, so the same reviewed plan still holds for the
  // send below.
  const util::Json signed_tx = ok("sign", {{"req", request()}, {"pass", Bytes(kPass)}, {"confirm", confirmOf(plan)}});
  EXPECT_EQ(signed_tx["warning"],
            "This node charges a send fee, which one offline-signed transaction cannot carry. Broadcast this through a "
            "free node, such as the pool website.");
  EXPECT_TRUE(node->Mempool().empty());

  const util::Json sent = ok("send", {{"req", request()}, {"pass", Bytes(kPass)}, {"confirm", confirmOf(plan)}});
  ASSERT_TRUE(sent.contains("fee_txid")) << sent.dump();
  EXPECT_NE(sent["txid"], sent["fee_txid"]);
  node->Mine(1, Key('9').EthAddress());
  // The node's fee comes on top of the payment: key 8 gets its 50000 units and key 2 still gets
  // the full 150000000.
  EXPECT_EQ(node->Account(Key('8').EthAddress()).Balance, 50000u);
  EXPECT_EQ(node->Account(Key('2').EthAddress()).Balance, 150000000u);
}

TEST_F(SendTest, Refusals) {
  EXPECT_EQ(error("send", {{"req", request()}, {"pass", Bytes("not the passphrase")}}),
            "wrong passphrase, or the wallet file is damaged");
  EXPECT_EQ(error("send", {{"req", request()}, {"pass", "a passphrase as text"}}), "passphrase must be sent as bytes");
  EXPECT_NE(error("plan", {{"to", "0x12"}, {"amount", "1"}}), "");
  EXPECT_NE(error("send", {{"req", request("11")}, {"pass", Bytes(kPass)}}), "");  // more than the balance

  // A node that takes the transaction but names no id: the user is told that it is not known
  // whether it was taken, and is never shown an id.
  node->SetFault("sendrawtransaction", testnode::Fault::WrongResult(util::Json::object()));
  // A broadcast without a usable answer must not read as a plain failure, since a user who simply
  // pays again could pay twice.
  const std::string no_id = error("send", {{"req", request()}, {"pass", Bytes(kPass)}});
  EXPECT_NE(no_id.find("not known whether it took the transaction"), std::string::npos) << no_id;

  // A node that drops the connection: an error, never an id.
  node->SetFault("sendrawtransaction", testnode::Fault::ResetConnection());
  // Uses call, not error, because the whole reply is inspected: a failed send must carry no result
  // at all.
  util::Json dropped = call("send", {{"req", request()}, {"pass", Bytes(kPass)}});
  EXPECT_FALSE(dropped["ok"].get<bool>());
  EXPECT_FALSE(dropped.contains("result"));
  node->ClearFaults();
  // Covers both faults: neither send put a transaction into the node's pool.
  EXPECT_TRUE(node->Mempool().empty());

  // No wallet file at the wallet path.
  std::filesystem::remove(home.path() / "wallet.json");
  EXPECT_EQ(error("plan", request()), "no wallet is open");
  EXPECT_EQ(error("sign", {{"req", request()}, {"pass", Bytes(kPass)}}), "no wallet is open");
}

}  // namespace
}  // namespace qel::bridge::test
