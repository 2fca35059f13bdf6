/*
 * Checks how address text, private key text and Keccak-256 input turn into values, comparing
 * results with fixed strings and exact error messages. The address cases run through one table,
 * while the key tests go from hex to a key and then to its derived address, so a fault in parsing
 * or derivation shows up as a wrong string. Wiping is tested last, on freshly generated keys.
 */
#include "core/address.h"

#include <gtest/gtest.h>

#include "core/keccak.h"
#include "core/private_key.h"
#include "util/hex.h"

namespace qel::core {
namespace {

// Which of the two messages appears depends on whether the text carries a 0x prefix, not on what
// is wrong with the digits.
constexpr char kBad0x[] = "0x address must be 20 bytes of hex";
constexpr char kBadPlain[] = "a QEL address is 0x followed by 40 hex characters";
const std::string k40 = "00112233445566778899AaBbCcDdEeFf00112233";

TEST(ParseAddress, AcceptsAndRefuses) {
  struct Case {
    std::string text;
    std::string want;  // the text form, or the error message
    bool ok;
  };
  const std::string lower = "0x00112233445566778899aabbccddeeff00112233";
  // Surrounding blanks, an upper-case 0X and a missing prefix are all accepted, and the result is
  // lower case.
  const Case cases[] = {
      {"  0x" + k40 + "\t", lower, true},
      {"0X" + k40, lower, true},
      {k40, lower, true},
      {"0x" + k40.substr(0, 38), kBad0x, false},
      {"0x" + k40 + "44", kBad0x, false},
      {"0x" + k40.substr(0, 39) + "g", kBad0x, false},
      {"0x" + k40.substr(0, 39), kBad0x, false},  // odd length
      {"0x", kBad0x, false},
      {k40 + "4", kBadPlain, false},
      {k40 + "44", kBadPlain, false},
      {k40.substr(0, 39) + "z", kBadPlain, false},
      {"", kBadPlain, false},
      {"   ", kBadPlain, false},
      {"x" + k40, kBadPlain, false},
  };
  for (const auto& c : cases) {
    auto got = ParseAddress(c.text);
    // Must stop the test on a mismatch, because the next line reads either the value or the error
    // according to c.ok.
    ASSERT_EQ(got.has_value(), c.ok) << c.text;
    EXPECT_EQ(c.ok ? got->String() : got.error().message(), c.want) << c.text;
  }
}

TEST(Keccak256, KnownDigestsAndPieces) {
  EXPECT_EQ(util::HexEncode(Keccak256(std::span<const std::uint8_t>())),
            "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  const std::string abc = "abc";
  auto bytes = [](const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  EXPECT_EQ(util::HexEncode(Keccak256(bytes(abc))),
            "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45");
  // Pieces hash as their concatenation, across block boundaries (rate 136) too.
  std::string long_text(1000, 'q');
  // Multiplying by 7 gives a pattern that repeats only every 256 bytes, so neighbouring 136-byte
  // blocks differ and a swapped or repeated block would change the digest.
  for (std::size_t i = 0; i < long_text.size(); ++i) long_text[i] = static_cast<char>(i * 7);
  // The cuts fall just before, on and after the first block edge, on the second edge (272) and at
  // both ends. The substr temporaries live until the full expression ends, so the spans stay valid
  // while hashing.
  for (std::size_t cut : {0u, 1u, 135u, 136u, 137u, 272u, 999u}) {
    EXPECT_EQ(Keccak256({bytes(long_text.substr(0, cut)), bytes(long_text.substr(cut))}), Keccak256(bytes(long_text)))
        << cut;
  }
}

TEST(PrivateKey, HexParsingAndAddress) {
  auto one = PrivateKeyFromHex(std::string(63, '0') + "1");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->EthAddress().String(), "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf");

  const std::string key = "c85ef7d79691fe79573b1a7064c19c1a9819ebdbd1faaab1a8ec92344438aaf4";
  ASSERT_TRUE(PrivateKeyFromHex(" 0x" + key + "\n"));
  EXPECT_EQ(PrivateKeyFromHex("0x" + key)->Hex(), key);
  EXPECT_EQ(PrivateKeyFromHex(key)->EthAddress().String(), "0x77b7d38bbd7a3655b294efb27987b1a38a35f714");
  // In order: upper-case prefix, which addresses allow but keys don't, then 31 bytes, 33 bytes, a
  // non-hex last digit and empty text.
  for (const std::string& bad : {"0X" + key, key.substr(2), key + "00", key.substr(1) + "g", std::string()}) {
    auto got = PrivateKeyFromHex(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().message(), "private key must be 32 bytes of hex");
  }
}

TEST(PrivateKey, ReducesModuloOrderAndRefusesZero) {
  const std::string n = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
  const std::string n_plus_5 = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364146";
  auto reduced = PrivateKeyFromHex(n_plus_5);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->Hex(), std::string(63, '0') + "5");
  auto max = PrivateKeyFromHex(std::string(64, 'f'));
  ASSERT_TRUE(max);
  // This is 2^256 - 1 - n: the last byte is 0xff - 0x41 = 0xbe.
  EXPECT_EQ(max->Hex(), "000000000000000000000000000000014551231950b75fc4402da1732fc9bebe");
  // n itself reduces to zero, so the zero check has to act on the reduced value, not on the input.
  for (const std::string& zero : {n, std::string(64, '0')}) {
    auto got = PrivateKeyFromHex(zero);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "private key must not be zero");
  }
}

TEST(PrivateKey, NewKeysDifferAndZeroWipes) {
  auto a = NewPrivateKey();
  auto b = NewPrivateKey();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->Hex(), b->Hex());
  // Compare addresses before the wipe below, since afterwards the key is null.
  EXPECT_EQ(PrivateKeyFromHex(a->Hex())->EthAddress(), a->EthAddress());
  a->Zero();
  EXPECT_TRUE(a->IsNull());
  a->Zero();  // twice, and on a null key: nothing happens
  PrivateKey null;
  null.Zero();
  EXPECT_TRUE(null.IsNull());
}

}  // namespace
}  // namespace qel::core
