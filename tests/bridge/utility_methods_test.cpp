// The stateless helpers the page calls: each one's main path and its refusal, the desktop
// reached through a fake.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "bridge_fixture.h"
#include "core/params.h"
#include "core/tx.h"
#include "testnode/testnode.h"
#include "winwallet/amount.h"
#include "winwallet/broadcast.h"
#include "winwallet/config.h"
#include "winwallet/qr.h"
#include "winwallet/send_support.h"

namespace qel::bridge {
namespace {

using test::BridgeTest;
using test::kCoin;
using test::TestAddress;
using test::TestKey;

// The address is written in lower case because that is the form checkAddress answers with; its
// tests feed in an upper-case spelling and expect exactly this string back.
const std::string kAddr = "0xabcdefabcdefabcdefabcdefabcdefabcdefabcd";

// A payment from TestKey(from) to TestKey(to), signed for mainnet.
core::Tx signedTx(char from, char to, std::uint64_t amount, std::uint64_t nonce) {
  // The key that signs is the one From is derived from, so the signature matches its sender. Sign
  // runs last, once the fields it has to vouch for are filled in.
  core::Tx tx;
  tx.From = TestKey(from).EthAddress();
  tx.To = TestKey(to).EthAddress();
  tx.Amount = amount;
  tx.Fee = 1000;
  tx.Nonce = nonce;
  tx.Sign(*core::ParamsFor("mainnet"), TestKey(from));
  return tx;
}

// The fixture's ok(), error() and call() take a method's parameters as JSON text, as the page
// would send them, so the object is serialized here.
std::string params(const util::Json& j) { return util::DumpJSON(j, {.indent = -1}); }

TEST_F(BridgeTest, QrSizeIsKeptWithinLimits) {
  const std::string text = "qel:" + kAddr;
  // Pairs of requested and drawn size. Sizes from 1 to 1024 are used as they are; outside that
  // range the default of 512 applies instead of the nearest limit, so 1025 draws at 512 and not at
  // 1024.
  const std::pair<std::int64_t, int> sizes[] = {{1024, 1024}, {1, 1}, {300, 300}, {1025, 512}, {0, 512}, {-5, 512}};
  for (const auto& [asked, drawn] : sizes) {
    // The expected image is drawn by the same library call at the size that should have been
    // chosen, so a wrong choice of size shows up as a different data URI.
    util::Json uri = ok("qr", params({{"text", text}, {"size", asked}}));
    EXPECT_EQ(uri, *winwallet::QRDataURI(text, drawn)) << asked;
  }
  EXPECT_TRUE(ok("qr", params({{"text", text}})).get<std::string>().starts_with("data:image/png;base64,"));
  // 4000 bytes are more than the largest QR code can hold (2953 bytes), so the encoder fails and
  // its own message has to reach the page unchanged.
  EXPECT_EQ(error("qr", params({{"text", std::string(4000, 'x')}})), winwallet::EncodeQR(std::string(4000, 'x')).error().message());
}

TEST_F(BridgeTest, LinkWritesTheCanonicalAmount) {
  // The amount is parsed and written back in its shortest form, so "1.50" becomes 1.5. The label
  // is form-encoded: a space turns into "+", and "&" into %26, since a bare "&" would start a new
  // parameter.
  EXPECT_EQ(ok("link", params({{"address", kAddr}, {"amount", "1.50"}, {"label", "Tea & cake"}})),
            "qel:" + kAddr + "?amount=1.5&label=Tea+%26+cake");
  // The address is copied in without a check, and with neither amount nor label there is no "?" at
  // the end.
  EXPECT_EQ(ok("link", params({{"address", "not checked"}})), "qel:not checked");
  EXPECT_EQ(error("link", params({{"address", kAddr}, {"amount", "1,5"}})),
            winwallet::ParseAmount("1,5").error().message());
}

TEST_F(BridgeTest, ParseLink) {
  // White space around the pasted text is dropped, and the "+" in the label is decoded back to a
  // space.
  EXPECT_EQ(ok("parseLink", params({{"text", " qel:" + kAddr + "?amount=2&label=Tea+time "}})),
            (util::Json{{"address", kAddr}, {"amount", "2"}, {"label", "Tea time"}}));
  // Parts the link does not carry are left out of the reply, not returned as empty strings.
  EXPECT_EQ(ok("parseLink", params({{"text", "qel:" + kAddr}})), (util::Json{{"address", kAddr}}));
  EXPECT_EQ(error("parseLink", params({{"text", "bitcoin:" + kAddr}})), "not a qel: link");
}

TEST_F(BridgeTest, CheckAmountAndAddress) {
  // One coin is 100,000,000 units, so 1234.5 gives 123450000000. The units travel as a string,
  // which keeps large amounts exact on a page whose numbers are floating point. The " QEL" suffix
  // is accepted on input, and only the display form groups thousands.
  EXPECT_EQ(ok("checkAmount", params({{"amount", "1234.5 QEL"}})),
            (util::Json{{"units", "123450000000"}, {"qel", "1234.5"}, {"display", "1,234.5"}}));
  EXPECT_EQ(error("checkAmount", params({{"amount", "-1"}})), R"(amount "-1" must be positive)");

  const std::string upper = "0xABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCD";
  EXPECT_EQ(ok("checkAddress", params({{"address", upper}})), kAddr);
  // A whole payment link is accepted where an address is expected; its amount is dropped from the
  // answer.
  EXPECT_EQ(ok("checkAddress", params({{"address", "qel:" + upper + "?amount=1"}})), kAddr);
  EXPECT_EQ(error("checkAddress", params({{"address", "0x1234"}})),
            "that is not a QEL address: it should be 0x followed by 40 hex characters (0-9, a-f)");
  // Forty zeros have the right shape, so this takes a check of its own with its own message.
  EXPECT_EQ(error("checkAddress", params({{"address", "0x" + std::string(40, '0')}})),
            "that is the all-zero address; coins sent there can never be spent");
}

TEST_F(BridgeTest, DecodeNeedsNoNode) {
  // With a node that cannot be reached, a decode that tried to ask it for something would fail, so
  // success shows that the hex alone is enough.
  makeApp({.node = "http://127.0.0.1:9"});  // nothing listens there
  const core::Tx tx = signedTx('1', '2', 3 * kCoin, 4);
  // A leading 0x and a trailing newline, as left by copying from a file, are both tolerated.
  util::Json d = ok("decode", params({{"hex", "0x" + winwallet::TxHex(tx) + "\n"}}));
  EXPECT_EQ(d["id"], tx.IDHex());
  EXPECT_EQ(d["from"], TestAddress('1'));
  EXPECT_EQ(d["to"], TestAddress('2'));
  EXPECT_EQ(d["amount"]["units"], "300000000");
  EXPECT_EQ(d["nonce"], 4);
  // signedTx signs with the mainnet parameters, so mainnet is the one network listed.
  EXPECT_EQ(d["valid_for"], util::Json::array({"mainnet"}));
  EXPECT_EQ(d["signature_ok"], true);
  EXPECT_EQ(error("decode", params({{"hex", "zz"}})), "that is not hex");
}

TEST_F(BridgeTest, BroadcastThroughTheConfiguredNode) {
  testnode::TestNode node;
  ASSERT_TRUE(node.Start());
  makeApp({.node = node.RPCURL()});
  // The sender needs funds for the amount plus the fee of 1000 units; 10 coins leave room for the
  // payments below.
  node.Fund(TestKey('1').EthAddress(), 10 * kCoin);
  const core::Tx tx = signedTx('1', '2', kCoin, 0);
  EXPECT_EQ(ok("broadcast", params({{"hex", winwallet::TxHex(tx)}})), (util::Json{{"txid", tx.IDHex()}}));
  ASSERT_EQ(node.Mempool().size(), 1u);

  // The node's own refusal (the same nonce again) is passed on.
  EXPECT_FALSE(error("broadcast", params({{"hex", winwallet::TxHex(signedTx('1', '2', 2 * kCoin, 0))}})).empty());
  // Two requests were counted, the accepted one and the refused one, so the second refusal really
  // came from the node and not from a check in the app.
  EXPECT_EQ(node.RequestCount("sendrawtransaction"), 2u);
  // A node on another network is never handed the transaction.
  node.SetNetwork("testnet");
  // Nonce 1 follows the accepted nonce 0, which leaves the network as the reason for the refusal.
  EXPECT_EQ(error("broadcast", params({{"hex", winwallet::TxHex(signedTx('1', '2', kCoin, 1))}})),
            "this transaction was signed for mainnet, but the node is on testnet");
  // The count still stands at 2: the networks are compared before the transaction is sent.
  EXPECT_EQ(node.RequestCount("sendrawtransaction"), 2u);
  EXPECT_EQ(node.Mempool().size(), 1u);
  node.Stop();
}

TEST_F(BridgeTest, LoadTxFile) {
  the();
  // The fake logs a call as its kind and title, then its arguments, joined by " | ". The bars
  // without spaces belong to the filter itself, which pairs a description with its patterns.
  const std::string title_and_filter = "open Load a signed transaction | Transaction (*.hex;*.txt)|*.hex;*.txt|All files (*.*)|*.*";
  const std::string path = (home / "tx.hex").string();
  struct Case {
    std::string content;
    std::optional<std::string> result;  // nullopt: refused with the size message
  };
  // The limit of 4096 bytes applies to the file as stored, before white space is trimmed: 4094
  // letters plus "\r\n" just fit, while 4097 letters are refused.
  const Case cases[] = {
      {" \tabc123\r\n", "abc123"},
      {std::string(4094, 'a') + "\r\n", std::string(4094, 'a')},  // exactly 4096 bytes
      {std::string(4097, 'a'), std::nullopt},
      {std::string(100000, 'a'), std::nullopt},
  };
  for (const Case& c : cases) {
    test::WriteText(path, c.content);
    dialogs->answer = path;
    if (c.result) {
      EXPECT_EQ(ok("loadTxFile"), *c.result);
    } else {
      EXPECT_EQ(error("loadTxFile"), "that file is too big to be a QEL transaction");
    }
  }
  EXPECT_EQ(dialogs->calls.back(), title_and_filter);

  dialogs->answer = std::string();  // cancelled
  // call() is used here because cancelling is neither an error nor a value: the reply is ok and
  // carries no result.
  ApiReply cancelled = call("loadTxFile");
  EXPECT_TRUE(cancelled.ok);
  EXPECT_FALSE(cancelled.result);
  dialogs->answer = util::fail("the dialog could not be shown");
  EXPECT_EQ(error("loadTxFile"), "the dialog could not be shown");
  dialogs->answer = (home / "missing.hex").string();
  // The dialog may return a path that does not exist. Just the file name is looked for, because
  // the rest of the message may differ between systems.
  EXPECT_NE(error("loadTxFile").find("missing.hex"), std::string::npos);
}

TEST_F(BridgeTest, SaveText) {
  the();
  const std::filesystem::path path = home / "activity.csv";
  dialogs->answer = path.string();
  // The reply is the path picked in the dialog. The given name is merely proposed there: the next
  // save proposes x.txt and still writes activity.csv.
  EXPECT_EQ(ok("saveText", params({{"name", "activity.csv"}, {"text", "a,b\n"}, {"filter", "CSV (*.csv)|*.csv"}})),
            path.string());
  EXPECT_EQ(dialogs->calls.back(), "save Save | activity.csv | CSV (*.csv)|*.csv");
  EXPECT_EQ(test::ReadText(path), "a,b\n");
  // Replacing an existing file; owner-only access.
  EXPECT_EQ(ok("saveText", params({{"name", "x.txt"}, {"text", "second"}})), path.string());
  EXPECT_EQ(dialogs->calls.back(), "save Save | x.txt | Text (*.txt)|*.txt|All files (*.*)|*.*");
  EXPECT_EQ(test::ReadText(path), "second");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask strips the file type bits from st_mode. 0600 lets the owner alone read and write, and
  // it has to hold after a replacement too.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  dialogs->answer = std::string();
  ApiReply cancelled = call("saveText", params({{"text", "t"}}));
  EXPECT_TRUE(cancelled.ok);
  EXPECT_FALSE(cancelled.result);
  dialogs->answer = util::fail("no dialog");
  EXPECT_EQ(error("saveText", params({{"text", "t"}})), "no dialog");
  // The parent folder does not exist and is not created on the way; the save fails and the message
  // names the folder.
  dialogs->answer = (home / "no such folder" / "f.txt").string();
  EXPECT_NE(error("saveText", params({{"text", "t"}})).find("no such folder"), std::string::npos);
}

TEST_F(BridgeTest, ClipboardAndDataFolder) {
  const std::filesystem::path data = home / "not yet" / "QEL";
  // The variable is set before the() so that the app picks up this folder. Two levels of the path
  // do not exist yet, and openDataDir has to create them.
  env.Set("QEL_HOME", data.string());
  the();
  EXPECT_EQ(ok("clipboard", params({{"text", kAddr}})), true);
  EXPECT_EQ(ok("clipboard", "null"), true);  // the empty text clears it
  dialogs->clipboard_error = "the clipboard is busy";
  EXPECT_EQ(error("clipboard", params({{"text", "x"}})), "the clipboard is busy");

  EXPECT_EQ(ok("openDataDir"), true);
  struct stat st {};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The log holds the calls in order. "clipboard " with nothing after it is the clearing call, and
  // the copy that failed is logged as well, so its error came back from the desktop.
  EXPECT_EQ(dialogs->calls, (std::vector<std::string>{"clipboard " + kAddr, "clipboard ", "clipboard x",
                                                      "folder " + data.string()}));
}

TEST_F(BridgeTest, DesktopMethodsWithoutDialogsRefuseCleanly) {
  // An app built from empty options has no dialogs to reach. The methods are called without
  // parameters, and the answer is still the one about the desktop.
  app = App::New({});
  for (const char* method : {"loadTxFile", "saveText", "clipboard", "openDataDir"}) {
    EXPECT_EQ(error(method), "file dialogs and the clipboard are not available here") << method;
  }
}

}  // namespace
}  // namespace qel::bridge
