/*
 * Follows a transaction through encoding, hashing, signing, decoding and verification. Most tests
 * start from one sample body signed with a fixed key for mainnet, then alter a copy and check
 * whether the signer recovered from the signature still equals From. Byte positions matter
 * throughout: 64 body bytes come first, followed by a 65-byte signature made of a recovery byte, r
 * and s.
 */
#include "core/tx.h"

#include <gtest/gtest.h>

#include <functional>

#include "util/hex.h"

namespace qel::core {
namespace {

constexpr char kKeyHex[] = "c85ef7d79691fe79573b1a7064c19c1a9819ebdbd1faaab1a8ec92344438aaf4";
// Order n of the secp256k1 group, big-endian. It serves both to negate s and as an r value just
// out of range.
const std::array<std::uint8_t, 32> kOrder = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe,
    0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48, 0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};

Params Net(const char* name) { return ParamsFor(name).value(); }

// The transaction of the independent vector below, unsigned.
Tx SampleTx() {
  Tx tx;
  // The address that belongs to kKeyHex; with another sender the signed sample would not verify.
  tx.From = ParseAddress("0xcd2a3d9f938e13cd947ec05abc7fe734df8dd826").value();
  tx.To = ParseAddress("0x00112233445566778899aabbccddeeff00112233").value();
  tx.Amount = 1250000000;
  tx.Fee = 100000;
  tx.Nonce = 7;
  return tx;
}

Tx SignedSample() {
  Tx tx = SampleTx();
  tx.Sign(Net("mainnet"), PrivateKeyFromHex(kKeyHex).value());
  return tx;
}

// out = n - v, big-endian 32 bytes.
void NegateModOrder(std::uint8_t* v) {
  // Works in place, subtracting from the last byte upwards. For a last byte of 0x42, 0x41 - 0x42 =
  // -1 is stored as 0xff and 1 is borrowed from the next byte. The value must not exceed n, as a
  // final borrow is dropped.
  int borrow = 0;
  for (int i = 31; i >= 0; --i) {
    int d = int(kOrder[i]) - int(v[i]) - borrow;
    borrow = d < 0;
    v[i] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
  }
}

TEST(Tx, EncodeLayout) {
  Tx tx;
  tx.From.bytes.fill(0xaa);
  tx.To.bytes.fill(0xbb);
  tx.Amount = 1;
  tx.Fee = 1000;
  tx.Nonce = 0;
  // Each signature byte holds its own index, so the checks on enc[64] and enc[128] prove that it
  // fills the tail: 20 + 20 + 8 + 8 + 8 + 65 = 129.
  for (std::size_t i = 0; i < tx.Sig.size(); ++i) tx.Sig[i] = static_cast<std::uint8_t>(i);
  auto enc = tx.Encode();
  ASSERT_EQ(enc.size(), 129u);
  EXPECT_EQ(util::HexEncode(std::span(enc).subspan(0, 20)), std::string(40, 'a'));
  EXPECT_EQ(util::HexEncode(std::span(enc).subspan(20, 20)), std::string(40, 'b'));
  EXPECT_EQ(util::HexEncode(std::span(enc).subspan(40, 8)), "0100000000000000");
  // Integers are little-endian: 1000 is 0x03e8, stored as e8 03.
  EXPECT_EQ(util::HexEncode(std::span(enc).subspan(48, 8)), "e803000000000000");
  EXPECT_EQ(util::HexEncode(std::span(enc).subspan(56, 8)), "0000000000000000");
  EXPECT_EQ(enc[64], 0);
  EXPECT_EQ(enc[128], 64);
}

TEST(Tx, DecodeRoundTripAndSizes) {
  Tx tx = SignedSample();
  // Changed after signing, so the signature no longer fits the body. Decoding still succeeds
  // because it doesn't verify signatures.
  tx.Amount = 0xfffffffffffffffeULL;
  tx.Nonce = 0x0102030405060708ULL;
  auto enc = tx.Encode();
  auto back = DecodeTx(enc);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, tx);
  for (std::size_t size : {0u, 1u, 64u, 128u, 130u, 258u}) {
    std::vector<std::uint8_t> bytes(size, 0x11);
    auto got = DecodeTx(bytes);
    ASSERT_FALSE(got) << size;
    EXPECT_EQ(got.error().message(), "wrong transaction size");
  }
}

TEST(Tx, SignatureMatchesIndependentVector) {
  // Made once with @noble/secp256k1 2.x and @noble/hashes 1.x (npm): keccak_256 over
  // "QEL/tx/" + "QEL-mainnet-1" + 0x00 + the 64 body bytes, then secp.sign(hash, key,
  // {lowS: true}) (RFC 6979), written as 31 + recovery, r, s.
  Tx tx = SignedSample();
  // Checking the hash separately tells a wrong message layout from a wrong signature.
  EXPECT_EQ(util::HexEncode(tx.SigHash(Net("mainnet"))),
            "69f6c6f36231ad3bd7fb6cd5aa3fe56458ab184f443b97e156d5130861e70a40");
  EXPECT_EQ(util::HexEncode(tx.Sig),
            "1ffdd3260cd01011a26ae1ff4e0c399d1ff5a7df36b4d802816a049340065e57b47aa398b6d5cc36fc39dbd4795c9594"
            "7b6a2d4db9ac7bde60fc3bdd13f1215220");
  EXPECT_TRUE(tx.VerifySig(Net("mainnet")));
}

TEST(Tx, SigningIsDeterministicLowSAndBoundToNetwork) {
  auto key = NewPrivateKey().value();
  for (std::uint64_t nonce = 0; nonce < 16; ++nonce) {
    Tx tx = SampleTx();
    tx.From = key.EthAddress();
    tx.Nonce = nonce;
    // Copied before signing, so both calls sign the same body and must give identical bytes.
    Tx again = tx;
    tx.Sign(Net("mainnet"), key);
    again.Sign(Net("mainnet"), key);
    EXPECT_EQ(tx.Sig, again.Sig);
    EXPECT_TRUE(tx.Sig[0] == 31 || tx.Sig[0] == 32);
    // s is at most n/2: its top byte is at most 0x7f.
    EXPECT_LE(tx.Sig[33], 0x7f);
    EXPECT_TRUE(tx.VerifySig(Net("mainnet")));
    // The chain tag is part of the signed hash, so a mainnet signature cannot be replayed on
    // another network.
    EXPECT_FALSE(tx.VerifySig(Net("testnet")));
    EXPECT_FALSE(tx.VerifySig(Net("devnet")));
  }
}

TEST(Tx, TamperingBreaksTheSignature) {
  const Tx tx = SignedSample();
  auto enc = tx.Encode();
  // Covers the whole signed body, sender included. The length stays 129, so DecodeTx returns a
  // value and the dereference holds.
  for (std::size_t i = 0; i < 64; ++i) {
    auto bad = enc;
    bad[i] ^= 0x01;
    EXPECT_FALSE(DecodeTx(bad)->VerifySig(Net("mainnet"))) << "body byte " << i;
  }
  Tx other_from = tx;
  other_from.From.bytes[19] ^= 0xff;
  EXPECT_FALSE(other_from.VerifySig(Net("mainnet")));
  Tx unsigned_tx = SampleTx();
  EXPECT_FALSE(unsigned_tx.VerifySig(Net("mainnet")));
}

TEST(SignerMatches, RecoveryBytesAndRanges) {
  const Tx tx = SignedSample();
  const Hash32 h = tx.SigHash(Net("mainnet"));
  const int recid = tx.Sig[0] - 31;
  struct Case {
    const char* name;
    std::function<void(Signature&)> change;
    bool want;
  };
  const Case cases[] = {
      {"as signed", [](Signature&) {}, true},
      {"uncompressed mark 27/28", [&](Signature& s) { s[0] = static_cast<std::uint8_t>(27 + recid); }, true},
      {"high s with flipped parity",
       [&](Signature& s) {
         // Replacing s with n - s corresponds to negating the curve point behind r, which flips
         // its parity. The pair recovers the same key only if the recovery bit flips too, for
         // example 31 becoming 32. SignerMatches accepts this high form, although Sign produces
         // low s.
         NegateModOrder(s.data() + 33);
         s[0] = static_cast<std::uint8_t>(31 + (recid ^ 1));
       },
       true},
      {"high s without the parity flip", [&](Signature& s) { NegateModOrder(s.data() + 33); }, false},
      {"wrong parity", [&](Signature& s) { s[0] = static_cast<std::uint8_t>(31 + (recid ^ 1)); }, false},
      {"recovery byte 26", [](Signature& s) { s[0] = 26; }, false},
      {"recovery byte 35", [](Signature& s) { s[0] = 35; }, false},
      {"r zero", [](Signature& s) { std::fill(s.begin() + 1, s.begin() + 33, 0); }, false},
      {"s zero", [](Signature& s) { std::fill(s.begin() + 33, s.end(), 0); }, false},
      {"r equal to n", [](Signature& s) { std::copy(kOrder.begin(), kOrder.end(), s.begin() + 1); }, false},
      {"s all ones", [](Signature& s) { std::fill(s.begin() + 33, s.end(), 0xff); }, false},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one change from leaking into the next.
    Signature sig = tx.Sig;
    c.change(sig);
    EXPECT_EQ(SignerMatches(h, sig, tx.From), c.want) << c.name;
  }
  // A signature one byte short must be refused by its length.
  EXPECT_FALSE(SignerMatches(h, std::span(tx.Sig).first(64), tx.From));
}

TEST(Tx, IdCoversTheSignature) {
  Tx a = SignedSample();
  Tx b = a;
  NegateModOrder(b.Sig.data() + 33);
  // Builds a second valid signature for the same body. Since the ID hashes all 129 encoded bytes,
  // one payment can carry two IDs, so an ID alone does not identify the body.
  b.Sig[0] = static_cast<std::uint8_t>(31 + ((a.Sig[0] - 31) ^ 1));
  ASSERT_TRUE(b.VerifySig(Net("mainnet")));
  EXPECT_NE(a.ID(), b.ID());
  EXPECT_EQ(a.IDHex().size(), 64u);
  EXPECT_EQ(a.IDHex(), util::HexEncode(Keccak256(a.Encode())));
}

}  // namespace
}  // namespace qel::core
