// node, info, balance and mempool as a user runs them, against the real test node on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/wallet_fixture.h"
#include "core/params.h"
#include "core/private_key.h"
#include "core/tx.h"
#include "support/process.h"
#include "testnode/testnode.h"
#include "util/hex.h"
#include "util/json.h"
#include "winwallet/client.h"
#include "winwallet/node_methods.h"

namespace qel::cli {
namespace {

namespace fs = std::filesystem;
using qel::test::ReadText;
using qel::test::RunWallet;
using qel::test::TempDir;
using qel::test::WriteText;
using test::kAddress;

// One QEL is 100000000 units; a send fee of 50000 units, for example, is shown as 0.0005 QEL.
constexpr std::uint64_t kCoin = 100000000;
// This key belongs to the second party of these tests, which pays, gets paid and receives the
// block rewards.
const std::string kOtherKey = "0101010101010101010101010101010101010101010101010101010101010101";

// The parsed key is used without a check, so key_hex must be a valid private key.
core::Address AddressOf(const std::string& key_hex) { return core::PrivateKeyFromHex(key_hex)->EthAddress(); }

class NodeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(node_.Start());
    test::WriteEncryptedWallet(home_ / "wallet.json");
    // The expected figures below start from these amounts: 100 QEL for the wallet and 50 QEL for
    // the other key.
    node_.Fund(*core::ParseAddress(kAddress), 100 * kCoin);
    node_.Fund(AddressOf(kOtherKey), 50 * kCoin);
    // The rewards go to the other key, so that address has a maturing balance while the wallet's
    // own stays at exactly 100 spendable and 0 maturing.
    node_.Mine(3, AddressOf(kOtherKey));
  }

  // Runs the wallet with the test node as the node of this command.
  qel::test::ProcessResult Run(std::vector<std::string> words) {
    words.push_back("--node=" + node_.RPCURL());
    return RunWallet(words, home_.path());
  }

  // Puts a signed payment into the node's mempool (the node's next nonce counts the mempool).
  void Pay(const std::string& from_key, const core::Address& to, std::uint64_t amount) {
    // The key stands for the sender, so a test can make payments in both directions, from the
    // wallet's own address or to it, without running the send command.
    auto key = core::PrivateKeyFromHex(from_key);
    // The fee is fixed at 10000 units, 0.0001 QEL; the balance tests count it in their expected
    // sums.
    core::Tx tx{.From = key->EthAddress(), .To = to, .Amount = amount, .Fee = 10000,
                .Nonce = node_.NextNonce(key->EthAddress())};
    // Signing comes after all the fields are set, because a signature no longer holds once a
    // signed field changes, and Encode then writes out the finished transaction.
    tx.Sign(*core::ParamsFor("mainnet"), *key);
    auto client = winwallet::NewClient(node_.RPCURL());
    auto sent = winwallet::SendRawTransaction(*client, util::Context::Background(), util::HexEncode(tx.Encode()));
    // A failed ASSERT returns from this helper only; the calling test runs on, with the failure
    // recorded.
    ASSERT_TRUE(sent) << sent.error().message();
  }

  TempDir home_;
  testnode::TestNode node_;
};

// With no argument the node command prints the saved choice. The flag applies to a single command,
// so it must not appear as if it had been saved.
TEST_F(NodeCommands, NodeShowsTheSavedNodeNotTheFlag) {
  auto shown = RunWallet({"node"}, home_.path());
  EXPECT_EQ(shown.status, 0);
  EXPECT_TRUE(shown.out.starts_with("https://")) << shown.out;  // the built-in default
  // The saved URL differs from the test node's, so the output shows which of the two was printed.
  WriteText(home_ / "wallet-config.json", "{\"node\": \"http://127.0.0.1:9/rpc\", \"network\": \"mainnet\"}");
  auto with_flag = Run({"node"});
  EXPECT_EQ(with_flag.out, "http://127.0.0.1:9/rpc\n");
  EXPECT_EQ(with_flag.err, "");
}

TEST_F(NodeCommands, NodeSetProbesTheNode) {
  node_.SetSendFee(50000, kAddress);
  // The URL is given with a slash at its end, while the output and the settings file are compared
  // with RPCURL(). The wallet must therefore bring the address into its usual form before it saves
  // it.
  auto r = RunWallet({"node", node_.URL() + "/rpc/"}, home_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "This wallet now uses " + node_.RPCURL() + "\nIts send fee: 0.0005 QEL per send, paid to " +
                       kAddress + "\nReached it: network mainnet, block " + std::to_string(node_.Height()) +
                       ", 8 peers\n");
  // A mainnet node that answers gives no warning, so standard error stays empty.
  EXPECT_EQ(r.err, "");
  const std::string saved = ReadText(home_ / "wallet-config.json");
  EXPECT_TRUE(saved.ends_with("}\n")) << saved;  // a text file: its last line ends
  auto cfg = util::ParseJSON(saved);
  ASSERT_TRUE(cfg);
  EXPECT_EQ((*cfg)["node"], node_.RPCURL());

  // A free node on another network: no fee line, a warning.
  node_.SetSendFee(0, "");
  // A wrong network is a warning and not a refusal here: the exit status stays 0, and it is a
  // later send that is refused.
  node_.SetNetwork("testnet");
  auto other = RunWallet({"node", node_.RPCURL()}, home_.path());
  EXPECT_EQ(other.status, 0);
  EXPECT_EQ(other.out, "This wallet now uses " + node_.RPCURL() + "\nReached it: network testnet, block " +
                           std::to_string(node_.Height()) + ", 8 peers\n");
  EXPECT_EQ(other.err,
            "Warning: that node is on testnet, not mainnet. Sending through it will be refused; pick a mainnet node.\n");
}

TEST_F(NodeCommands, NodeSetWithAnUnreachableNodeStillSaves) {
  // Starting a node and stopping it again yields a well-formed local URL with nobody behind it any
  // more.
  testnode::TestNode gone;
  ASSERT_TRUE(gone.Start());
  const std::string url = gone.RPCURL();
  gone.Stop();
  auto r = RunWallet({"node", url}, home_.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "This wallet now uses " + url + "\n");
  // The probe is only a courtesy: its failure is a warning, the status is 0, and the URL is saved
  // all the same, as the check of the file shows.
  EXPECT_TRUE(r.err.starts_with("Warning: ")) << r.err;
  EXPECT_EQ(r.err.find("Error"), std::string::npos);
  auto cfg = util::ParseJSON(ReadText(home_ / "wallet-config.json"));
  ASSERT_TRUE(cfg);
  EXPECT_EQ((*cfg)["node"], url);
}

TEST_F(NodeCommands, RefusalsChangeNothing) {
  // The text has no line end after the last brace, while a file saved by the wallet has one. Even
  // a rewrite with the same values would therefore show up in the comparison below.
  const std::string settings = "{\n  \"node\": \"" + node_.RPCURL() + "\",\n  \"network\": \"mainnet\"\n}";
  WriteText(home_ / "wallet-config.json", settings);
  struct Case {
    std::vector<std::string> words;
    std::map<std::string, std::optional<std::string>> env;
    std::string err;
  };
  // The cases cover a bad URL as argument and as flag, and a foreign network from the environment
  // for a command that would save and one that only reads. In the third case the node is valid and
  // running, so the network alone is the reason.
  const std::vector<Case> cases = {
      {{"node", "ftp://127.0.0.1/rpc"}, {}, "Error: a node URL looks like http://mynode.example:28181/rpc\n"},
      {{"info", "--node", "ftp://127.0.0.1/rpc"}, {}, "Error: a node URL looks like http://mynode.example:28181/rpc\n"},
      {{"node", node_.RPCURL()}, {{"QEL_NETWORK", "testnet"}}, "Error: this wallet is for mainnet only (asked for \"testnet\")\n"},
      {{"balance"}, {{"QEL_NETWORK", "devnet"}}, "Error: this wallet is for mainnet only (asked for \"devnet\")\n"},
  };
  for (const auto& c : cases) {
    auto r = RunWallet(c.words, home_.path(), test::Env(c.env));
    EXPECT_EQ(r.status, 1) << c.words[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadText(home_ / "wallet-config.json"), settings);
  }
  // The refusal has to come before any probe: the third case names a live node, and still no
  // getinfo reached it.
  EXPECT_EQ(node_.RequestCount("getinfo"), 0u);
}

TEST_F(NodeCommands, InfoPrintsTheNodesKeysSortedWithoutTheJSONFlag) {
  auto r = Run({"info"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto info = util::ParseJSON(r.out);
  ASSERT_TRUE(info && info->is_object()) << r.out;
  std::vector<std::string> keys;
  // The parsed object keeps the order of the text, so walking it gives the order in which the
  // wallet printed the keys; otherwise the sorted check would prove nothing.
  for (auto it = info->begin(); it != info->end(); ++it) keys.push_back(it.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // This counts the fields of the test node's getinfo reply; a field added there changes the
  // number.
  EXPECT_EQ(keys.size(), 10u);
  EXPECT_EQ((*info)["height"], node_.Height());
  EXPECT_EQ((*info)["network"], "mainnet");
  EXPECT_NE(r.out.find("\"height\": " + std::to_string(node_.Height()) + ",\n"), std::string::npos);
}

TEST_F(NodeCommands, InfoPassesNumbersThroughDoublePrecision) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; it rounds to the even neighbour
  // 9007199254740992. The other fractions are exact in binary, so only zeta changes. Keys are
  // sorted inside alpha as well, while the array keeps its order.
  node_.SetFault("getinfo", testnode::Fault::WrongResult(util::ParseJSON(
                                R"({"zeta": 9007199254740993, "alpha": {"b": 1.5, "a": 2}, "mid": [1, 2.25, "x"]})")
                                                           .value()));
  auto r = Run({"info"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"alpha\": {\n    \"a\": 2,\n    \"b\": 1.5\n  },\n  \"mid\": [\n    1,\n    2.25,\n    \"x\"\n  ],\n"
            "  \"zeta\": 9007199254740992\n}\n");
}

TEST_F(NodeCommands, NodeErrorsEndWithTheClientsSentence) {
  // One fault under "*" serves all three commands, so the test need not know which methods each of
  // them calls.
  node_.SetFault("*", testnode::Fault::ErrorMember(util::ParseJSON(R"({"code": -1, "message": "node is busy"})").value()));
  for (const std::string word : {"info", "mempool", "balance"}) {
    auto r = Run({word});
    EXPECT_EQ(r.status, 1) << word;
    EXPECT_EQ(r.out, "");
    // The message stands alone after the prefix: neither the code -1 nor the method name is added.
    EXPECT_EQ(r.err, "Error: node is busy\n") << word;
  }
}

// https:// to a node that serves plain HTTP: said in words, not in the TLS library's codes.
TEST_F(NodeCommands, HTTPSToAPlainNodeIsSaidInWords) {
  // The port is that of the plain HTTP test node, so the connection opens and it is the TLS
  // handshake that fails. The error names the address without the /rpc path.
  const std::string url = "https://127.0.0.1:" + std::to_string(node_.Port());
  auto r = RunWallet({"info", "--node", url + "/rpc"}, home_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: cannot reach a QEL node at " + url +
                       " (the node did not speak HTTPS on that port; try http:// instead)\n");
  EXPECT_EQ(r.err.find("SSL"), std::string::npos);
}

TEST_F(NodeCommands, MempoolPrintsJSONWithoutTheFlag) {
  auto empty = Run({"mempool"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  // An empty mempool is an empty array, not null and not a blank line, so a script can parse the
  // output in either case.
  EXPECT_EQ(empty.out, "[]\n");

  Pay(kOtherKey, *core::ParseAddress(kAddress), 2 * kCoin);
  auto one = Run({"mempool"});
  ASSERT_EQ(one.status, 0) << one.err;
  auto list = util::ParseJSON(one.out);
  ASSERT_TRUE(list && list->is_array() && list->size() == 1) << one.out;
  const auto& tx = (*list)[0];
  std::vector<std::string> keys;
  for (auto it = tx.begin(); it != tx.end(); ++it) keys.push_back(it.key());
  // These keys come out in the transaction's own order, not sorted as the keys of info are.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "from", "to", "amount", "fee", "nonce"}));
  EXPECT_EQ(tx["to"], kAddress);
  EXPECT_EQ(tx["amount"], 2 * kCoin);
}

TEST_F(NodeCommands, BalanceTextWithPendingTransfers) {
  const std::string other = AddressOf(kOtherKey).String();
  // This run comes before any payment and gives the plain layout; the in flight and incoming lines
  // appear only when there is something to put in them.
  auto quiet = Run({"balance"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, kAddress + "\n  spendable 100 QEL\n  maturing  0 QEL\n  nonce     0 (the next send's; offline: sign -nonce 0)\n\n");
  EXPECT_EQ(quiet.err, "");

  // A send out (with its fee), one in from another address, one to itself.
  Pay(test::kKeyHex, AddressOf(kOtherKey), 10 * kCoin);
  // The digit separator sits at the decimal point: 2'50000000 units are 2.5 QEL. This amount is
  // shown as incoming but not yet counted as spendable: 100 - 11.0002 = 88.9998.
  Pay(kOtherKey, *core::ParseAddress(kAddress), 2'50000000);
  // The transfer to itself is counted among the sends and must not appear a second time as an
  // incoming line.
  Pay(test::kKeyHex, *core::ParseAddress(kAddress), 1 * kCoin);
  auto busy = Run({"balance"});
  ASSERT_EQ(busy.status, 0) << busy.err;
  // Out: 10 + 0.0001 and 1 + 0.0001 (the self-transfer's amount comes back, its fee does not).
  EXPECT_EQ(busy.out, kAddress +
                          "\n  spendable 88.9998 QEL\n  maturing  0 QEL\n"
                          "  in flight 11.0002 QEL (sends waiting for a block)\n"
                          // The node's nonce counts the two sends waiting in its mempool.
                          "  nonce     2 (the next send's; offline: sign -nonce 2)\n"
                          "  incoming  2.5 QEL from " + other + " (waiting for a block)\n\n");
}

TEST_F(NodeCommands, BalanceJSONRecords) {
  const std::string other = AddressOf(kOtherKey).String();
  Pay(kOtherKey, *core::ParseAddress(kAddress), 3 * kCoin);
  // Two addresses give an array of two records in the order asked; the flag may stand between the
  // command and its arguments.
  auto r = Run({"balance", "--json", kAddress, other});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto list = util::ParseJSON(r.out);
  ASSERT_TRUE(list && list->is_array() && list->size() == 2) << r.out;
  const auto& mine = (*list)[0];
  std::vector<std::string> keys;
  for (auto it = mine.begin(); it != mine.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"address", "balance", "immature", "nonce", "pending", "spendable"}));
  // Units are printed as a string, not a number, so a reader that keeps numbers as doubles loses
  // no digits.
  EXPECT_EQ(mine["balance"]["units"], std::to_string(100 * kCoin));
  EXPECT_EQ(mine["spendable"]["qel"], "100");
  // The incoming payment is listed here, yet the spendable amount above is still 100, since it
  // waits for a block.
  EXPECT_EQ(mine["pending"].size(), 1u);
  const auto& theirs = (*list)[1];
  EXPECT_EQ(theirs["address"], other);
  // The immature amount comes from the three blocks mined in SetUp. It is held as text, hence the
  // conversion before comparing.
  EXPECT_GT(std::stoull(theirs["immature"]["units"].get<std::string>()), 0u);
  // The sender's spendable amount already lacks the waiting payment and its fee: 50 - 3 - 0.0001 =
  // 46.9999 QEL, or 4699990000 units. The maturing rewards are not part of it.
  EXPECT_EQ(theirs["spendable"]["units"], std::to_string(50 * kCoin - 3 * kCoin - 10000));

  auto quiet = Run({"balance", "--json", other});
  auto none = util::ParseJSON(quiet.out);
  ASSERT_TRUE(none) << quiet.out;
  EXPECT_TRUE((*none)[0]["pending"].is_array());
  // The block takes the payment out of the mempool. With nothing waiting, pending turns from an
  // array into null, so a consumer of this output must accept both.
  node_.Mine(1, AddressOf(kOtherKey));
  auto mined = util::ParseJSON(Run({"balance", "--json", kAddress}).out);
  ASSERT_TRUE(mined);
  EXPECT_TRUE((*mined)[0]["pending"].is_null());
}

TEST_F(NodeCommands, BalanceStopsAtAMalformedAddress) {
  auto text = Run({"balance", kAddress, "0x12"});
  EXPECT_EQ(text.status, 1);
  // Text output is written address by address, so the first result stands although the second
  // argument is bad. With --json the output is one value, and an error leaves it empty.
  EXPECT_EQ(text.out, kAddress + "\n  spendable 100 QEL\n  maturing  0 QEL\n  nonce     0 (the next send's; offline: sign -nonce 0)\n\n");
  EXPECT_EQ(text.err, "Error: 0x12: 0x address must be 20 bytes of hex\n");
  auto json = Run({"balance", "--json", kAddress, "0x12"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out, "");
  EXPECT_EQ(json.err, "Error: 0x12: 0x address must be 20 bytes of hex\n");
}

// A node reached without encryption gets a note, unless the output is JSON. 127.0.0.2 is a
// loopback address that nothing listens on, and not one the wallet counts as this computer.
TEST_F(NodeCommands, UnencryptedNodeNoteIsSilentWithJSON) {
  // The request is bound to fail, which is fine: the note is printed before the connection is
  // tried, so it is seen ahead of the error.
  const std::string url = "http://127.0.0.2:" + std::to_string(node_.Port()) + "/rpc";
  auto text = RunWallet({"info", "--node", url}, home_.path());
  EXPECT_EQ(text.status, 1);
  EXPECT_TRUE(text.err.starts_with("Note: " + url +
                                   " is not encrypted. It can see which addresses you look up, but it\n"
                                   "  cannot steal your coins: your key never leaves this machine.\n\nError: "))
      << text.err;
  auto json = RunWallet({"info", "--json", "--node", url}, home_.path());
  EXPECT_EQ(json.status, 1);
  // The note goes to standard error and would not spoil the JSON on standard output, but --json
  // drops it there as well, leaving the error as the first text.
  EXPECT_TRUE(json.err.starts_with("Error: ")) << json.err;
}

}  // namespace
}  // namespace qel::cli
