/*
 * Checks the offline side of sending: pasted hex is cleaned, decoded into a readable record, and
 * handed to a node. CleanHex removes what copying adds, DecodeHex turns the rest into a
 * transaction and its record, and BroadcastHex decodes first, then compares networks, then sends.
 * Each step can stop the next, and the request counts show how far a text got. Once decoding has
 * worked, the record comes back even when sending fails, so the user can still see what was
 * refused.
 */
#include "winwallet/offline.h"

#include <gtest/gtest.h>

#include "send_support.h"
#include "util/hex.h"
#include "winwallet/broadcast.h"

namespace qel::winwallet {
namespace {

using test::kCoin;

// A payment from key 1 to key 2, signed for mainnet.
core::Tx SignedTx(std::uint64_t amount = 25000000, std::uint64_t fee = 10000, std::uint64_t nonce = 0) {
  core::Tx tx{.From = test::TestKey('1').EthAddress(),
              .To = test::TestKey('2').EthAddress(),
              .Amount = amount,
              .Fee = fee,
              .Nonce = nonce};
  // The signature covers the fields for one network, so it is made last. Changing a field
  // afterwards leaves a transaction that is valid nowhere, as the altered one below shows.
  tx.Sign(*core::ParamsFor("mainnet"), test::TestKey('1'));
  return tx;
}

TEST(CleanHex, DropsBlanksAndOnePrefixOfEachCase) {
  EXPECT_EQ(CleanHex(" 0xAB\tcd\r\nEF "), "abcdef");
  // The lower-case prefix is taken off first and the upper-case one second, once each. That clears
  // "0x0X", while "0X0x" loses only its first half. Lowering the letters has to wait until then,
  // or the two prefixes would look the same.
  EXPECT_EQ(CleanHex("0x0Xab"), "ab");
  EXPECT_EQ(CleanHex("0X0xab"), "0xab");
  // The literal is split because a hex escape takes in as many hex digits as follow, and "cd"
  // would become part of it.
  EXPECT_EQ(CleanHex("ab\xc2\xa0" "cd"), "ab\xc2\xa0" "cd");  // a no-break space stays
  EXPECT_EQ(CleanHex(""), "");
}

TEST(DecodeHex, PastedFormsDecodeAlike) {
  const core::Tx tx = SignedTx();
  const std::string hex = TxHex(tx);
  std::string upper = hex;
  // toupper is undefined for negative values, which a plain char can hold, hence the cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string pasted = "0x";
  // The 258 digits are cut into three lines of 70 and one of 48, with mixed blanks after each.
  for (std::size_t i = 0; i < upper.size(); i += 70) pasted += upper.substr(i, 70) + " \r\n\t";

  auto plain = DecodeHex(hex);
  auto messy = DecodeHex(pasted);
  ASSERT_TRUE(plain) << plain.error().message();
  ASSERT_TRUE(messy) << messy.error().message();
  EXPECT_EQ(plain->record, messy->record);
  EXPECT_EQ(messy->tx, tx);
  const Decoded& d = messy->record;
  // The record holds the cleaned lower-case hex, not the text as pasted.
  EXPECT_EQ(d.Hex, hex);
  EXPECT_EQ(d.ID, tx.IDHex());
  EXPECT_EQ(d.From, test::TestAddress('1'));
  EXPECT_EQ(d.To, test::TestAddress('2'));
  // One QEL is 100,000,000 units, so 25,000,000 reads as 0.25, and with the 10,000 fee the total
  // is 0.2501.
  EXPECT_EQ(d.Amount.QEL, "0.25");
  EXPECT_EQ(d.Fee.QEL, "0.0001");
  EXPECT_EQ(d.Total.QEL, "0.2501");
  EXPECT_EQ(d.ValidFor, std::vector<std::string>{"mainnet"});
  EXPECT_TRUE(d.SignatureOK);
  util::Json j = d;
  EXPECT_EQ(util::DumpJSON(j, {.indent = -1}),
            R"({"id":")" + tx.IDHex() + R"(","hex":")" + hex + R"(","from":")" + d.From + R"(","to":")" + d.To +
                R"(","amount":{"units":"25000000","qel":"0.25","display":"0.25"},"fee":{"units":"10000","qel":"0.0001","display":"0.0001"},"total":{"units":"25010000","qel":"0.2501","display":"0.2501"},"nonce":0,"valid_for":["mainnet"],"signature_ok":true})");
}

TEST(DecodeHex, HostileText) {
  const std::string hex = TxHex(SignedTx());
  const std::string size_error = "a signed QEL transaction is 129 bytes (258 hex characters); this is ";
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  // An odd digit count or a foreign character is reported as not hex, while whole bytes in the
  // wrong number get the size message. With 256 digits the text is 128 bytes, with 257 it is not
  // hex at all. Only one lower-case prefix is removed, so a doubled one leaves an x behind.
  const std::vector<Case> cases = {
      {"empty", "", size_error + "0 bytes"},
      {"256 digits", hex.substr(0, 256), size_error + "128 bytes"},
      {"257 digits", hex.substr(0, 257), "that is not hex"},
      {"130 bytes", hex + "00", size_error + "130 bytes"},
      {"10000 bytes", std::string(20000, 'a'), size_error + "10000 bytes"},
      {"not hex", hex.substr(0, 256) + "zz", "that is not hex"},
      {"no-break space", hex.substr(0, 100) + "\xc2\xa0" + hex.substr(100), "that is not hex"},
      {"prefix twice the same", "0x0x" + hex, "that is not hex"},
  };
  for (const Case& c : cases) {
    auto d = DecodeHex(c.text);
    ASSERT_FALSE(d) << c.name;
    EXPECT_EQ(d.error().message(), c.error) << c.name;
  }
}

TEST(DecodeHex, AmountsAtAndBeyondTheLimit) {
  constexpr std::uint64_t kMax = UINT64_MAX;
  // Amount and fee add up to exactly the largest 64-bit value, the last total that is accepted.
  auto at = DecodeHex(TxHex(SignedTx(kMax - 10000, 10000)));
  ASSERT_TRUE(at) << at.error().message();
  EXPECT_EQ(at->record.Total.Units, "18446744073709551615");
  EXPECT_TRUE(at->record.SignatureOK);
  // The first two sums are one past the limit and would wrap to 0, which would pass for a tiny
  // total if only the result were looked at.
  for (auto [amount, fee] : {std::pair{kMax, std::uint64_t{1}}, {std::uint64_t{1}, kMax}, {kMax, kMax}}) {
    auto beyond = DecodeHex(TxHex(SignedTx(amount, fee)));
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().message(), "amount is too large");
  }
}

class OfflineNodeTest : public test::NodeTest {};

TEST_F(OfflineNodeTest, AlteredTransactionIsDecodedButNeverSent) {
  core::Tx tx = SignedTx();
  std::string hex = TxHex(tx);
  // Digit 80 starts byte 40. Swapping one digit for another keeps the text valid hex of the right
  // length, so only the signature check can notice.
  hex[80] = hex[80] == '0' ? '1' : '0';  // first byte of the amount
  auto d = DecodeHex(hex);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->record.ValidFor.empty());
  EXPECT_FALSE(d->record.SignatureOK);
  util::Json j = d->record;
  // No valid network is written as an empty list, so a reader of the JSON finds the key in either
  // case.
  EXPECT_EQ(util::DumpJSON(j["valid_for"], {.indent = -1}), "[]");

  auto sent = BroadcastHex(util::Context::Background(), *client, hex);
  ASSERT_FALSE(sent.id);
  EXPECT_EQ(sent.id.error().message(),
            "the signature is not valid for any QEL network; the transaction was altered or built wrongly");
  ASSERT_TRUE(sent.decoded);
  EXPECT_EQ(*sent.decoded, d->record);
  // The signature is judged locally, so not even the node's network is asked for.
  EXPECT_TRUE(node->Requests().empty());
}

TEST_F(OfflineNodeTest, NodeOfAnotherNetworkIsRefusedBeforeSending) {
  node->SetNetwork("devnet");
  auto sent = BroadcastHex(util::Context::Background(), *client, TxHex(SignedTx()));
  ASSERT_FALSE(sent.id);
  EXPECT_EQ(sent.id.error().message(), "this transaction was signed for mainnet, but the node is on devnet");
  EXPECT_TRUE(sent.decoded);
  // Asking the node for its network is allowed here; what must not happen is the send itself.
  EXPECT_EQ(node->RequestCount("sendrawtransaction"), 0u);
}

TEST_F(OfflineNodeTest, UndecodableTextHasNoRecord) {
  auto sent = BroadcastHex(util::Context::Background(), *client, "xyz");
  ASSERT_FALSE(sent.id);
  EXPECT_EQ(sent.id.error().message(), "that is not hex");
  EXPECT_FALSE(sent.decoded);
  EXPECT_TRUE(node->Requests().empty());
}

TEST_F(OfflineNodeTest, ValidTransactionIsAcceptedAndRefusalsKeepTheRecord) {
  fund('1', kCoin);
  const core::Tx tx = SignedTx();
  auto sent = BroadcastHex(util::Context::Background(), *client, "0x" + TxHex(tx) + "\n");
  ASSERT_TRUE(sent.id) << sent.id.error().message();
  EXPECT_EQ(*sent.id, tx.IDHex());
  ASSERT_EQ(node->Mempool().size(), 1u);
  // One broadcast asks for the node's network once.
  EXPECT_EQ(node->RequestCount("getinfo"), 1u);

  // The same again: the node already holds it, so the outcome is where it is, not a refusal.
  auto again = BroadcastHex(util::Context::Background(), *client, TxHex(tx));
  ASSERT_TRUE(again.id) << again.id.error().message();
  EXPECT_EQ(*again.id, tx.IDHex());
  EXPECT_EQ(again.held, "This transaction is already in the mempool");

  // Another transaction with the used nonce: refused (nonce), and the record still comes back.
  const core::Tx other = SignedTx(30000000);
  auto refused = BroadcastHex(util::Context::Background(), *client, TxHex(other));
  ASSERT_FALSE(refused.id);
  // The hint follows the node's own message on a new line, so the test looks for the hint alone.
  EXPECT_NE(refused.id.error().message().find("\n(the nonce is out of date"), std::string::npos);
  ASSERT_TRUE(refused.decoded);
  EXPECT_EQ(refused.decoded->ID, other.IDHex());
  EXPECT_TRUE(refused.held.empty());
}

}  // namespace
}  // namespace qel::winwallet
