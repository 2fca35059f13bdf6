// send, sign, decode and broadcast as a user runs them: the real binary against the real test
// node on 127.0.0.1, with a prepared wallet (QEL_PASSPHRASE answers the passphrase prompt).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/send_commands.h"
#include "cli/wallet_fixture.h"
#include "core/address.h"
#include "support/process.h"
#include "testnode/testnode.h"
#include "util/hex.h"
#include "util/json.h"

namespace qel::cli {
namespace {

using qel::test::ProcessResult;
using qel::test::ReadText;
using qel::test::TempDir;
using qel::test::WriteText;
using test::kAddress;

// Amounts given to the node are in units, 100000000 to one QEL; the command line takes and prints
// QEL.
constexpr std::uint64_t kCoin = 100000000;
const std::string kTo = "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf";
const std::string kFeeAddress = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf";

class SendCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(node_.Start());
    test::WriteEncryptedWallet(home_ / "wallet.json");
    // The wallet starts with exactly 5 QEL, from which the amounts left over and the refusals
    // below are worked out.
    node_.Fund(*core::ParseAddress(kAddress), 5 * kCoin);
  }

  // Runs the wallet in the prepared data folder with the test node as its node.
  ProcessResult Run(std::vector<std::string> words, std::optional<std::string> input = std::nullopt,
                    const std::filesystem::path& home = {}) {
    // Every run gets the test node's flag, even those meant to work offline, so an unwanted
    // request would show up in the node's counts.
    words.push_back("-node=" + node_.RPCURL());
    // An empty home stands for the fixture's own folder; a test passes another one to act as a
    // second machine.
    return qel::test::RunWallet(words, home.empty() ? home_.path() : home,
                                test::Env({{"QEL_PASSPHRASE", test::kPassphrase}, {"QEL_NETWORK", std::nullopt}},
                                          std::move(input)));
  }

  std::size_t sends() const {
    // A lone payment goes out by the first method and a payment with its node fee by the second,
    // so a test that wants to see nothing sent has to look at both.
    return node_.RequestCount("sendrawtransaction") + node_.RequestCount("sendrawtransactions");
  }
  // The IDs are turned into hex, the form in which the wallet prints them, and stay in the order
  // of the node's mempool.
  std::vector<std::string> mempoolIDs() const {
    std::vector<std::string> ids;
    for (const auto& tx : node_.Mempool()) ids.push_back(util::HexEncode(tx.ID));
    return ids;
  }

  testnode::TestNode node_;
  TempDir home_;
};

TEST_F(SendCommands, AnsweredNoSendsNothing) {
  // ALL leaves room for the miner fee: 5 - 0.0001 = 4.9999 QEL, which makes the total exactly 5
  // and leaves 0.
  auto r = Run({"send", kTo, "ALL"}, "n\n");
  // A no is an answer and not a failure, so the status is 0.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\n  Network : mainnet\n  From    : " + kAddress + "\n  To      : " + kTo +
                "\n            0x 7e5f 4552 091a 6912 5d5d fcb7 b8c2 6590 2939 5bdf\n  Amount  : 4.9999 QEL\n"
                "  Fee     : 0.0001 QEL\n  Total   : 5 QEL\n  Nonce   : 0\n  Left    : 0 QEL spendable afterwards\n\n"
                "Cancelled. Nothing was sent.\n");
  EXPECT_NE(r.err.find("Send this? [y/N]: "), std::string::npos);
  // The key may be unlocked only after the yes. The passphrase is in the environment, so an early
  // unlock would ask nothing, and this line on standard error is what would give it away.
  EXPECT_EQ(r.err.find("Unlocking"), std::string::npos) << "the key was unlocked for a cancelled send";
  EXPECT_EQ(sends(), 0u);
  EXPECT_GT(node_.RequestCount("getbalance"), 0u);
}

TEST_F(SendCommands, NodeWithASendFeeGetsTwoTransactions) {
  // 100000 units are 0.001 QEL. The fee travels in a transaction of its own, which costs a second
  // miner fee: 5 - 1.5 - 0.0001 - 0.001 - 0.0001 = 3.4988 QEL left.
  node_.SetSendFee(100000, kFeeAddress);
  auto r = Run({"-y", "send", kTo, "1.5"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  Node fee: 0.001 QEL to " + kFeeAddress + " (qel-testnode), plus 0.0001 miner fee\n"
                       "  Left    : 3.4988 QEL spendable afterwards\n"),
            std::string::npos)
      << r.out;
  const auto ids = mempoolIDs();
  ASSERT_EQ(ids.size(), 2u);
  // The order matters: the payment comes first in the mempool and the node fee second, and the
  // output must name each by its own ID.
  EXPECT_TRUE(r.out.ends_with("Sent. Transaction " + ids[0] + "\nNode fee transaction " + ids[1] +
                              "\nIt is in the mempool now and will be in a block within a minute or two.\n"))
      << r.out;
  // Both transactions go out in a single request, not in two that could succeed separately.
  EXPECT_EQ(node_.RequestCount("sendrawtransactions"), 1u);
  EXPECT_EQ(r.err.find("Send this?"), std::string::npos);  // -y asks nothing
}

TEST_F(SendCommands, LinkWithJSONAsksAndThenPrintsTheMap) {
  // The link stands in place of the address and brings the amount with it, so no amount word
  // follows. Without -y the question is still asked, JSON or not.
  auto r = Run({"-json", "send", "qel:" + kTo + "?amount=0.75&label=Rent"}, "y\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The review and the question on standard error; standard output is the one JSON value.
  EXPECT_NE(r.err.find("  Amount  : 0.75 QEL\n"), std::string::npos) << r.err;
  // The question belongs on standard error, since on standard output it would come before the JSON
  // and break a parser.
  EXPECT_NE(r.err.find("Send this? [y/N]: "), std::string::npos);
  auto parsed = util::ParseJSON(r.out);
  ASSERT_TRUE(parsed) << r.out;
  util::Json j = *parsed;
  const auto ids = mempoolIDs();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(j["txid"], ids[0]);
  // The list is there even for a single transaction, so a reader need not treat a node with a send
  // fee differently.
  EXPECT_EQ(j["txids"], util::Json::array({ids[0]}));
  // A signed transaction is 129 bytes, hence 258 hex digits.
  EXPECT_EQ(j["hex"].get<std::string>().size(), 258u);
  EXPECT_EQ(node_.RequestCount("sendrawtransaction"), 1u);
}

// With -json, whatever else a command says, standard output is exactly one JSON value.
TEST_F(SendCommands, JSONOutputIsOneValueOnly) {
  const std::vector<std::vector<std::string>> runs = {
      {"-json", "-y", "send", kTo, "0.25"}, {"-json", "balance"}, {"-json", "-nonce", "5", "sign", kTo, "0.1"}};
  for (const auto& words : runs) {
    auto r = Run(words);
    EXPECT_EQ(r.status, 0) << words[2] << r.err;
    // send and sign print an object and balance an array, so the check accepts either but no bare
    // string or number.
    auto parsed = util::ParseJSON(r.out);
    EXPECT_TRUE(parsed && (parsed->is_object() || parsed->is_array())) << words[2] << ": " << r.out;
  }
}

TEST_F(SendCommands, RefusalsBeforeAnyKeyIsUsed) {
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  // The cases run from wrong argument counts over bad values to files that cannot be read. The
  // second nonce is the smallest signed 64-bit number, the far end of the refused range. For 6 QEL
  // the message adds the miner fee, 6.0001 against the 5 available.
  const std::vector<Case> cases = {
      {{"send", kTo}, "Error: usage: qel-wallet send <address> <amount>\n"},
      {{"send", kTo, "1", "2"}, "Error: usage: qel-wallet send <address> <amount>\n"},
      {{"sign", kTo}, "Error: usage: qel-wallet sign <address> <amount>   (add -nonce on an offline machine)\n"},
      // -1 is "not given"; any other negative nonce is refused rather than taken as that.
      {{"-nonce", "-5", "sign", kTo, "1"},
       "Error: -nonce -5 is not a nonce: it is 0 or more (qel-wallet balance shows it)\n"},
      {{"sign", kTo, "1", "-nonce=-9223372036854775808"},
       "Error: -nonce -9223372036854775808 is not a nonce: it is 0 or more (qel-wallet balance shows it)\n"},
      {{"decode"}, "Error: usage: qel-wallet decode <signed-transaction-hex | @file>\n"},
      {{"broadcast", "ab", "cd"}, "Error: usage: qel-wallet broadcast <signed-transaction-hex | @file>\n"},
      {{"-y", "send", kTo, "0"}, "Error: the amount must be more than zero\n"},
      {{"-y", "send", kTo, "6"},
       "Error: not enough spendable QEL: you have 5, this would spend 6.0001\n"},
      {{"-y", "-fee", "0", "send", kTo, "1"}, "Error: the fee must be at least 0.00001 QEL on mainnet\n"},
      {{"-y", "send", "0x0000000000000000000000000000000000000000", "1"},
       "Error: that is the all-zero address; coins sent there can never be spent\n"},
      {{"decode", "0x1234"}, "Error: a signed QEL transaction is 129 bytes (258 hex characters); this is 2 bytes\n"},
      {{"broadcast", "@" + (home_ / "missing.hex").string()},
       "Error: open " + (home_ / "missing.hex").string() + ": no such file or directory\n"},
  };
  for (const Case& c : cases) {
    auto r = Run(c.words);
    EXPECT_EQ(r.status, 1) << c.words[0];
    // Only the end is compared, which leaves room for other lines on standard error ahead of the
    // error.
    EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
    // Run supplies the passphrase, so an unlock would go through unnoticed; the missing message is
    // the proof that it was not tried.
    EXPECT_EQ(r.err.find("Unlocking"), std::string::npos) << r.err;
  }
  EXPECT_EQ(sends(), 0u);
}

// sign without -nonce and no node to ask: the error says how to sign without a network.
TEST_F(SendCommands, SignWithoutANodeSaysHowToGiveTheNonce) {
  // The wallet is called directly because Run would add the test node's flag, and here the node
  // has to be one that cannot be reached.
  auto r = qel::test::RunWallet({"sign", kTo, "1", "-node", "http://127.0.0.1:9/rpc"}, home_.path(),
                                test::Env({{"QEL_PASSPHRASE", test::kPassphrase}, {"QEL_NETWORK", std::nullopt}}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Error: cannot reach a QEL node at http://127.0.0.1:9")) << r.err;
  EXPECT_TRUE(r.err.ends_with("(to sign without a network, give the nonce: -nonce N; `qel-wallet balance` on an "
                              "online machine shows it)\n"))
      << r.err;
  // The nonce is needed before there is anything to sign, so the failure must come before the key
  // is unlocked.
  EXPECT_EQ(r.err.find("Unlocking"), std::string::npos) << r.err;
}

// -out replaces only what is empty or an earlier signed transaction; a key file (or anything
// else) is left as it is and named in the error, before the passphrase is asked for.
TEST_F(SendCommands, SignOutNeverReplacesAnythingButASignedTransaction) {
  const auto wallet = home_ / "wallet.json";
  // The key file is kept as text so that it can be compared byte for byte after the refused runs;
  // losing it would mean losing the wallet.
  const std::string key_file = ReadText(wallet);
  // The earlier transaction is made by the wallet itself, so the file has just the form that a
  // later -out may replace.
  auto first = Run({"-nonce", "0", "-out", (home_ / "first.hex").string(), "sign", kTo, "0.25"});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string earlier = ReadText(home_ / "first.hex");

  std::filesystem::create_directory(home_ / "folder");
  // The link leads to a file that could be replaced if it were named directly. It is refused all
  // the same, so the check looks at the link and does not follow it.
  std::filesystem::create_symlink(home_ / "first.hex", home_ / "link.hex");
  WriteText(home_ / "notes.txt", "my notes\n");
  for (const std::string name : {"wallet.json", "folder", "link.hex", "notes.txt"}) {
    const auto target = home_ / name;
    // No passphrase is set and the input is empty, so a run that got as far as asking for it would
    // end with a different error. The exact text below thus also proves the order of the two
    // steps.
    auto r = qel::test::RunWallet({"-nonce", "1", "-out", target.string(), "sign", kTo, "1"}, home_.path(),
                                  test::Env({{"QEL_NETWORK", std::nullopt}}, std::string()));
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, "Error: " + target.string() +
                         " already exists and is not a signed transaction; it was left as it is -- choose another "
                         "file\n")
        << name;
  }
  EXPECT_EQ(ReadText(wallet), key_file);
  EXPECT_EQ(ReadText(home_ / "notes.txt"), "my notes\n");
  // Writing through link.hex would have changed this file and not the link.
  EXPECT_EQ(ReadText(home_ / "first.hex"), earlier);

  // An earlier transaction and an empty file are replaced.
  WriteText(home_ / "empty.hex", "");
  // The new run uses another nonce and amount than the first, so finding its hex in first.hex
  // shows that the old content is gone.
  for (const std::string name : {"first.hex", "empty.hex"}) {
    auto r = Run({"-nonce", "1", "-out", (home_ / name).string(), "-json", "sign", kTo, "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadText(home_ / name), util::ParseJSON(r.out)->at("hex").get<std::string>() + "\n");
  }
}

// Signed on a machine that never talks to a node, carried as a file, broadcast from elsewhere.
TEST_F(SendCommands, OfflineSignedInOneFolderBroadcastFromAnother) {
  const auto file = home_ / "payment.hex";
  // Giving the nonce is what makes the signing offline: without it the wallet would have to ask
  // the node for the next one.
  auto signed_run = Run({"-nonce", "0", "-out", file.string(), "-json", "sign", kTo, "0.25"});
  ASSERT_EQ(signed_run.status, 0) << signed_run.err;
  // Run still passed a node address, so the empty list shows that it was not used, and not merely
  // that none was known.
  EXPECT_TRUE(node_.Requests().empty()) << "offline signing asked the node";
  auto j = util::ParseJSON(signed_run.out);
  ASSERT_TRUE(j) << signed_run.out;
  const std::string hex = (*j)["hex"];
  EXPECT_EQ(ReadText(file), hex + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The file is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ((*j)["plan"]["offline"], true);
  EXPECT_EQ((*j)["plan"]["nonce"], 0);
  // Without a node the balance is unknown, so the field is left out and not printed as zero.
  EXPECT_FALSE((*j)["plan"].contains("spendable"));
  EXPECT_EQ(signed_run.err.find("Also saved"), std::string::npos);

  // decode shows it without a node; one changed amount byte makes it invalid.
  auto decoded = Run({"decode", "@" + file.string()});
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_EQ(decoded.out, "Transaction " + (*j)["txid"].get<std::string>() + "\n  From   : " + kAddress +
                             "\n  To     : " + kTo +
                             "\n  Amount : 0.25 QEL\n  Fee    : 0.0001 QEL\n  Nonce  : 0\n  Signed : valid, for mainnet\n");
  std::string altered = hex;
  // The two addresses take the first 80 hex digits, 40 each, so index 80 is the first digit of the
  // amount. Swapping it for 0 or 1 keeps the text valid hex of the same length, and the signature
  // alone can reveal the change.
  altered[80] = altered[80] == '0' ? '1' : '0';
  auto bad = Run({"decode", altered});
  // In text form an invalid signature is status 1. With -json the command succeeds and the verdict
  // is the empty valid_for list, so a script must read that field and not rely on the status.
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.out.ends_with("  Signed : INVALID for every network -- do not broadcast\n")) << bad.out;
  auto bad_json = Run({"-json", "decode", altered});
  EXPECT_EQ(bad_json.status, 0);
  EXPECT_EQ(util::ParseJSON(bad_json.out)->at("valid_for"), util::Json::array());
  EXPECT_TRUE(node_.Requests().empty());

  // Another data folder, with no wallet at all, broadcasts the file.
  TempDir elsewhere;
  // Broadcasting needs no key, so it works from a folder without a wallet file.
  auto sent = Run({"broadcast", "@" + file.string()}, std::nullopt, elsewhere.path());
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.out, "  From " + kAddress + "\n  To   " + kTo + "\n  0.25 QEL + 0.0001 fee, nonce 0\n\n" +
                          "Sent. Transaction " + (*j)["txid"].get<std::string>() + "\n");
  EXPECT_EQ(mempoolIDs(), std::vector<std::string>{(*j)["txid"].get<std::string>()});

  // Again while the first copy waits: the node already has it, which is the outcome asked for;
  // no advice to sign again (that would pay twice).
  const std::string txid = (*j)["txid"];
  // This time the hex is given directly and not as an @file; both forms lead to the same
  // transaction.
  auto again = Run({"broadcast", hex}, std::nullopt, elsewhere.path());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(again.out.ends_with("\n\nThis transaction is already in the mempool. Transaction " + txid + "\n"))
      << again.out;
  EXPECT_EQ(again.err.find("Sign it again"), std::string::npos) << again.err;
  auto again_json = Run({"-json", "broadcast", hex}, std::nullopt, elsewhere.path());
  EXPECT_EQ(again_json.status, 0) << again_json.err;
  // The whole object is compared: held gives the reason in words, and there is no other field
  // beside the ID.
  EXPECT_EQ(util::ParseJSON(again_json.out).value(),
            (util::Json{{"txid", txid}, {"held", "This transaction is already in the mempool"}}));
  // The repeated broadcasts left a single copy in the mempool.
  EXPECT_EQ(mempoolIDs(), std::vector<std::string>{txid});

  // Once mined, the same answer names the block.
  const auto height = node_.Mine(1, *core::ParseAddress(kFeeAddress));
  auto mined = Run({"broadcast", hex}, std::nullopt, elsewhere.path());
  EXPECT_EQ(mined.status, 0) << mined.err;
  EXPECT_TRUE(mined.out.ends_with(fmt::format("This transaction is already in block {}. Transaction {}\n", height, txid)))
      << mined.out;

  // A different transaction with the used nonce is a real nonce refusal, explained, status 1;
  // what was refused is still shown above the error.
  auto other = Run({"-nonce", "0", "-json", "sign", kTo, "0.3"});
  ASSERT_EQ(other.status, 0) << other.err;
  auto refused = Run({"broadcast", util::ParseJSON(other.out).value()["hex"].get<std::string>()}, std::nullopt,
                     elsewhere.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.out.starts_with("  From " + kAddress)) << refused.out;
  // The explanation starts on a line of its own, below the node's refusal.
  EXPECT_NE(refused.err.find("\n(the nonce is out of date"), std::string::npos) << refused.err;
}

TEST_F(SendCommands, OnlineSignThroughAChargingNodeOutputsThePaymentOnly) {
  node_.SetSendFee(100000, kFeeAddress);
  auto r = Run({"sign", kTo, "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // No nonce was given, so the wallet asked the node, and that is also how it learned of the send
  // fee.
  EXPECT_GT(node_.RequestCount("getbalance"), 0u);
  EXPECT_EQ(sends(), 0u);
  EXPECT_NE(r.out.find("  Nonce   : 0\n  Node fee: "), std::string::npos) << r.out;
  // The last line of standard output is the payment's hex, nothing else.
  auto last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  // The search for the last line starts two characters before the end, so it skips the closing
  // line end and finds the one before it. The length is 258 hex digits and that line end.
  EXPECT_EQ(last.size(), 259u) << r.out;
  // A transaction begins with the sender and then the recipient, both without 0x, so this proves
  // that the hex is the payment and not a transaction to the fee address.
  EXPECT_TRUE(last.starts_with(kAddress.substr(2) + kTo.substr(2)));
  EXPECT_NE(r.err.find("Note: this node charges a send fee, which a single offline-signed transaction cannot carry.\n"
                       "  The hex below is the payment only; broadcast it through a free node (e.g. the pool "
                       "website).\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\nSend it from any machine with: qel-wallet broadcast <the hex above>\n"), std::string::npos);
}

// A node that mines on a clock (as the demo's does) confirms a send without being asked: the
// mempool empties and the payment reaches the recipient; with nothing waiting it still adds a
// plain block now and then.
TEST(ClockMiningNode, ConfirmsASendByItselfAndAddsPlainBlocks) {
  testnode::Options options;
  // The two intervals are set well apart, so the block count at the end can tell the quick clock
  // from the idle one.
  options.block_every = std::chrono::milliseconds(200);
  options.idle_block_every = std::chrono::milliseconds(600);
  testnode::TestNode node(options);
  ASSERT_TRUE(node.Start());
  node.Fund(*core::ParseAddress(kAddress), 5 * kCoin);
  TempDir home;
  test::WriteEncryptedWallet(home / "wallet.json");
  const auto env = test::Env({{"QEL_PASSPHRASE", test::kPassphrase}, {"QEL_NETWORK", std::nullopt}});
  const std::string node_flag = "-node=" + node.RPCURL();
  // The height is read before the send, so that the block holding the payment is counted above it.
  const std::uint64_t start = node.Height();

  auto sent = qel::test::RunWallet({"-y", "send", kTo, "1.5", node_flag}, home.path(), env);
  ASSERT_EQ(sent.status, 0) << sent.err;
  std::string balance;
  // Polling ends as soon as the payment shows; fifty rounds allow at least five seconds before the
  // test gives up.
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto r = qel::test::RunWallet({"balance", kTo, node_flag}, home.path(), env);
    if (r.out.find("spendable 1.5 QEL") != std::string::npos) {
      balance = r.out;
      break;
    }
  }
  // The text is filled in only when the amount was seen, so an empty one means that the loop ran
  // out.
  EXPECT_NE(balance, "") << "the send was not mined by the clock";
  EXPECT_TRUE(node.Mempool().empty());
  const std::uint64_t after_send = node.Height();
  EXPECT_GT(after_send, start);

  // Nothing waits now: only the slower plain blocks come.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // In 1500 ms the idle clock of 600 ms fits about twice; the range from 1 to 3 allows for where
  // in its interval the wait began. At 200 ms there would be about seven blocks, which the upper
  // bound rules out.
  EXPECT_GE(node.Height(), after_send + 1);
  EXPECT_LE(node.Height(), after_send + 3);
}

TEST(SendRequest, AmountWordsAndLinks) {
  winwallet::Config cfg;
  cfg.Fee = "0.0002";
  cfg.Network = "mainnet";
  const std::string link = "qel:" + kTo + "?amount=2.5";
  struct Case {
    std::string to, amount;
    std::string want_amount;
    bool all;
  };
  // An amount word wins over the amount in the link, and the link's is used only when the word is
  // empty. ALL and Max count in any letter case; they set the flag and clear the text. A near miss
  // such as alll stays an ordinary amount and does not become a request for everything.
  const std::vector<Case> cases = {
      {link, "", "2.5", false},  {link, "1", "1", false},     {kTo, "Max", "", true},
      {link, "ALL", "", true},   {"qel:" + kTo, "", "", false}, {kTo, "alll", "alll", false},
  };
  for (const Case& c : cases) {
    auto req = sendRequest(c.to, c.amount, cfg);
    // The link is handed on whole; this step takes the amount from it but does not cut it down to
    // the address.
    EXPECT_EQ(req.To, c.to);
    EXPECT_EQ(req.Amount, c.want_amount) << c.to << " " << c.amount;
    EXPECT_EQ(req.All, c.all);
    EXPECT_EQ(req.Fee, "0.0002");
    EXPECT_EQ(req.Network, "mainnet");
    // An empty nonce means that none was given, which is different from a nonce of 0.
    EXPECT_FALSE(req.Nonce);
  }
}

TEST(Grouped, FoursAfterTheLead) {
  EXPECT_EQ(grouped(kTo), "0x 7e5f 4552 091a 6912 5d5d fcb7 b8c2 6590 2939 5bdf");
  // The lead is added when it is absent, and the last group may be short: 13 digits make three
  // groups of four and one of one.
  EXPECT_EQ(grouped("7e5f4552091a6"), "0x 7e5f 4552 091a 6");
  // Empty input yields the lead and its space, with no group behind it.
  EXPECT_EQ(grouped(""), "0x ");
}

}  // namespace
}  // namespace qel::cli
