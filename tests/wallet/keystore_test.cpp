/*
 * Checks that a private key survives encryption into a JSON keystore and back, and that damaged or
 * hostile records are refused with the right message. Most tests build a record at a low scrypt
 * cost, change it as JSON or as a decoded struct, and pass it through KeystoreFromJSON and then
 * Decrypt. Type errors in the record surface in the first call, while bad values, cost limits and
 * the mac surface in the second. A process-wide count of scrypt runs shows whether a refusal came
 * before the expensive derivation. The last tests cover the id generator and the AES counter mode
 * on their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/keccak.h"
#include "support/process.h"
#include "util/hex.h"
#include "util/json.h"
#include "wallet/aes_ctr.h"
#include "wallet/keystore.h"
#include "wallet/scrypt.h"

namespace qel::wallet {
namespace {

// N = 1024, r = 8, p = 1 needs 128 * 8 * 1024 bytes, or 1 MiB, against 256 MiB at N = 262144.
// Tests that derive keys many times depend on this low cost to stay quick.
constexpr ScryptParams kCheap{1024, 8, 1};
// Compared directly with Hex() after decryption, so it must stay lower case and without a prefix.
constexpr const char* kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

core::PrivateKey TestKey() { return core::PrivateKeyFromHex(kKeyHex).value(); }
util::SecretBytes Pass(std::string_view s) { return util::SecretBytes::FromString(s); }

// Returns the JSON tree rather than the struct, so that a test can put values of the wrong type
// into it. Salt, iv and id are drawn afresh on each call, so two records never compare equal even
// for the same passphrase.
util::Json CheapRecord(std::string_view pass = "correct horse") {
  util::Json j;
  to_json(j, EncryptWithCost(TestKey(), Pass(pass), kCheap).value());
  return j;
}

util::Json Fixture(const std::string& name) {
  return util::ParseJSON(test::ReadText(std::filesystem::path(QEL_TEST_DATA_DIR) / "keystore" / name)).value();
}

TEST(Keystore, StandardEncryptWritesTheFileLayoutAndDecrypts) {
  const auto key = TestKey();
  const auto ks = Encrypt(key, Pass("correct horse")).value();
  const std::string text = EncodeKeystore(ks);

  // Key order, indent and the missing final newline are part of the format.
  const std::string salt = ks.Crypto.KDFParams["salt"].get<std::string>();
  // The random fields are spliced in from ks, while the address, cost parameters, version and
  // creator are literals. A changed default cost or a reordered key therefore fails here.
  EXPECT_EQ(text, "{\n  \"address\": \"2c7536e3605d9c16a7a3d7b1898e529396a65c23\",\n  \"crypto\": {\n"
                  "    \"cipher\": \"aes-128-ctr\",\n    \"ciphertext\": \"" + ks.Crypto.CipherText + "\",\n"
                  "    \"cipherparams\": {\n      \"iv\": \"" + ks.Crypto.CipherParams.IV + "\"\n    },\n"
                  "    \"kdf\": \"scrypt\",\n    \"kdfparams\": {\n      \"dklen\": 32,\n      \"n\": 262144,\n"
                  "      \"p\": 1,\n      \"r\": 8,\n      \"salt\": \"" + salt + "\"\n    },\n"
                  "    \"mac\": \"" + ks.Crypto.MAC + "\"\n  },\n  \"id\": \"" + ks.ID + "\",\n"
                  "  \"version\": 3,\n  \"created_by\": \"qel-wallet\"\n}");
  // Sizes are in bytes after decoding. The ciphertext is exactly as long as the 32-byte key
  // because counter mode adds no padding.
  for (const auto& [field, size] : {std::pair{ks.Crypto.CipherText, 32u}, std::pair{ks.Crypto.CipherParams.IV, 16u},
                                    std::pair{salt, 32u}, std::pair{ks.Crypto.MAC, 32u}}) {
    // A field that is not hex falls back to an empty vector and fails as size 0, with the field
    // printed, instead of ending the test inside value().
    EXPECT_EQ(util::HexDecode(field).value_or(std::vector<std::uint8_t>{}).size(), size) << field;
    EXPECT_EQ(util::HexEncode(util::HexDecode(field).value_or(std::vector<std::uint8_t>{})), field);  // lower case
  }

  // Starts from the written text rather than from ks, so encoding, parsing and decoding all have
  // to agree before the key can come back.
  auto back = Decrypt(KeystoreFromJSON(util::ParseJSON(text).value()).value(), Pass("correct horse"));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(back->Hex(), kKeyHex);
}

TEST(Keystore, CreatedByLeftOutWhenEmpty) {
  auto ks = KeystoreFromJSON(CheapRecord()).value();
  ks.CreatedBy.clear();
  EXPECT_EQ(EncodeKeystore(ks).find("created_by"), std::string::npos);
}

TEST(Keystore, WrongPassphraseIsTheWrongPassphraseError) {
  const auto ks = KeystoreFromJSON(CheapRecord("right one")).value();
  // One character short, one trailing space, and empty: the passphrase must be used exactly as
  // given, without trimming, and an empty one gets the same error as the others.
  for (const char* pass : {"right on", "right one ", ""}) {
    auto r = Decrypt(ks, Pass(pass));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), ErrWrongPassphrase());
    EXPECT_EQ(r.error().message(), "wrong passphrase, or the keystore file has been altered");
    EXPECT_TRUE(r.error().is(util::ErrorKind::KeystoreWrongPassphrase));
  }
  // Shows that the record itself was good, so the refusals above came from the passphrases alone.
  EXPECT_EQ(Decrypt(ks, Pass("right one")).value().Hex(), kKeyHex);
}

// Key, passphrase and cost are the same in both records, so any difference comes from the random
// salt, iv and id. Ciphertext and mac differ as a consequence, since both depend on the key
// derived from the salt.
TEST(Keystore, TwoEncryptionsShareNothingRandom) {
  const auto a = KeystoreFromJSON(CheapRecord()).value();
  const auto b = KeystoreFromJSON(CheapRecord()).value();
  EXPECT_NE(a.Crypto.KDFParams["salt"], b.Crypto.KDFParams["salt"]);
  EXPECT_NE(a.Crypto.CipherParams.IV, b.Crypto.CipherParams.IV);
  EXPECT_NE(a.Crypto.CipherText, b.Crypto.CipherText);
  EXPECT_NE(a.Crypto.MAC, b.Crypto.MAC);
  EXPECT_NE(a.ID, b.ID);
}

TEST(Keystore, PublishedTestVectorDecrypts) {
  // n = 262144 with r = 1 and p = 8.
  const auto ks = KeystoreFromJSON(Fixture("v3_scrypt_test_vector.json")).value();
  // These costs stay inside the wallet's limits: 128 * r * n is 32 MiB, and n * r * p is 2097152,
  // below the ceiling of 16777216.
  auto key = Decrypt(ks, Pass("testpassword"));
  ASSERT_TRUE(key.has_value()) << key.error().message();
  EXPECT_EQ(key->Hex(), "7a28b5ba57c53603b0b07b56bba752f7784bf506fa95edc395f5cf6c7514fe9d");
}

TEST(Keystore, EthersFileDecrypts) {
  // Written by ethers: "Crypto" in capitals and its own key order.
  const auto ks = KeystoreFromJSON(Fixture("ethers_scrypt_n1024.json")).value();
  auto key = Decrypt(ks, Pass("ethers fixture passphrase"));
  ASSERT_TRUE(key.has_value()) << key.error().message();
  EXPECT_EQ(key->Hex(), kKeyHex);
  // The address in the file has no prefix, so the first two characters of String() are dropped
  // before comparing.
  EXPECT_EQ(ks.Address, key->EthAddress().String().substr(2));
}

// One row per check, in the order the checks run. A row that fails before the key derivation
// must not have run scrypt at all.
TEST(Keystore, DecryptChecksInOrder) {
  using Edit = std::function<void(util::Json&)>;
  // An edit is applied to a fresh copy of a good record. The flag derives says whether scrypt must
  // have run by the time Decrypt returns, which places the failing check before or after the
  // derivation.
  struct Row {
    const char* name;
    Edit edit;
    std::string want;  // "" = decrypts to the key
    bool derives;
  };
  const std::string wrong = ErrWrongPassphrase().message();
  // The explicit reference return type matters: with a deduced type the lambda would return a
  // copy, and the edits would never reach the record.
  auto kdf = [](util::Json& j) -> util::Json& { return j["crypto"]["kdfparams"]; };
  // Rows with two faults pin the order: the first check to fail names the error. The memory rows
  // reach 2048 MiB by either route, as 128 * 8 * 2097152 with the large factor in n or in p. The p
  // row also exceeds the work limit (2 * 8 * 2097152 = 33554432), yet memory is reported first.
  // The work row needs only about 128 MiB, so it passes the memory check and fails on 1024 * 1 *
  // 1048576. A mac that is valid hex but too short counts as a mismatch, found only after
  // deriving.
  const Row rows[] = {
      {"version 1", [](util::Json& j) { j["version"] = 1; }, "keystore: unsupported version 1", false},
      {"version missing", [](util::Json& j) { j.erase("version"); }, "keystore: unsupported version 0", false},
      {"kdf pbkdf2", [](util::Json& j) { j["crypto"]["kdf"] = "pbkdf2"; },
       R"(keystore: unsupported kdf "pbkdf2" (only scrypt is supported; re-export the key as scrypt))", false},
      {"cipher cbc", [](util::Json& j) { j["crypto"]["cipher"] = "aes-128-cbc"; },
       R"(keystore: unsupported cipher "aes-128-cbc")", false},
      {"capitals accepted", [](util::Json& j) { j["crypto"]["kdf"] = "SCRYPT"; j["crypto"]["cipher"] = "AES-128-CTR"; },
       "", true},
      {"no kdfparams", [](util::Json& j) { j["crypto"].erase("kdfparams"); }, "keystore: bad kdfparams.salt", false},
      {"salt number", [&](util::Json& j) { kdf(j)["salt"] = 5; }, "keystore: bad kdfparams.salt", false},
      {"salt empty", [&](util::Json& j) { kdf(j)["salt"] = ""; }, "keystore: bad kdfparams.salt", false},
      {"salt 0x", [&](util::Json& j) { kdf(j)["salt"] = "0xab"; }, "keystore: bad kdfparams.salt", false},
      {"salt odd", [&](util::Json& j) { kdf(j)["salt"] = "abc"; }, "keystore: bad kdfparams.salt", false},
      {"salt before n", [&](util::Json& j) { kdf(j)["salt"] = 1; kdf(j)["n"] = "x"; }, "keystore: bad kdfparams.salt", false},
      {"n string", [&](util::Json& j) { kdf(j)["n"] = "1024"; }, "keystore: bad kdfparams.n", false},
      {"n null", [&](util::Json& j) { kdf(j)["n"] = nullptr; }, "keystore: bad kdfparams.n", false},
      {"n zero", [&](util::Json& j) { kdf(j)["n"] = 0; }, "keystore: bad kdfparams.n", false},
      {"n negative", [&](util::Json& j) { kdf(j)["n"] = -1024; }, "keystore: bad kdfparams.n", false},
      {"n above 2^30", [&](util::Json& j) { kdf(j)["n"] = 1073741825; }, "keystore: bad kdfparams.n", false},
      {"n huge", [&](util::Json& j) { kdf(j)["n"] = 1e300; }, "keystore: bad kdfparams.n", false},
      {"n before r", [&](util::Json& j) { kdf(j)["n"] = true; kdf(j)["r"] = true; }, "keystore: bad kdfparams.n", false},
      {"r bool", [&](util::Json& j) { kdf(j)["r"] = true; }, "keystore: bad kdfparams.r", false},
      {"p fraction below 1", [&](util::Json& j) { kdf(j)["p"] = 0.5; }, "keystore: bad kdfparams.p", false},
      {"dklen object", [&](util::Json& j) { kdf(j)["dklen"] = util::Json::object(); }, "keystore: bad kdfparams.dklen", false},
      {"n fraction dropped", [&](util::Json& j) { kdf(j)["n"] = 1024.7; }, "", true},
      {"dklen 16", [&](util::Json& j) { kdf(j)["dklen"] = 16; }, "keystore: dklen must be at least 32", false},
      {"dklen 64 uses 32", [&](util::Json& j) { kdf(j)["dklen"] = 64; }, "", true},
      {"dklen absent", [&](util::Json& j) { kdf(j).erase("dklen"); }, "", true},
      {"iv short", [](util::Json& j) { j["crypto"]["cipherparams"]["iv"] = "00112233445566778899aabbccddee"; },
       "keystore: bad cipherparams.iv", false},
      {"iv 0x", [](util::Json& j) { j["crypto"]["cipherparams"]["iv"] = "0x00112233445566778899aabbccddeeff"; },
       "keystore: bad cipherparams.iv", false},
      {"no cipherparams", [](util::Json& j) { j["crypto"].erase("cipherparams"); }, "keystore: bad cipherparams.iv", false},
      {"ciphertext empty", [](util::Json& j) { j["crypto"]["ciphertext"] = ""; }, "keystore: bad ciphertext", false},
      {"ciphertext not hex", [](util::Json& j) { j["crypto"]["ciphertext"] = "zz"; }, "keystore: bad ciphertext", false},
      {"mac not hex", [](util::Json& j) { j["crypto"]["mac"] = std::string(63, 'a') + "g"; }, "keystore: bad mac", false},
      {"mac 0x", [](util::Json& j) { j["crypto"]["mac"] = "0x" + j["crypto"]["mac"].get<std::string>(); },
       "keystore: bad mac", false},
      {"n not power of 2", [&](util::Json& j) { kdf(j)["n"] = 1000; }, "scrypt: N must be > 1 and a power of 2", false},
      {"r*p too large", [&](util::Json& j) { kdf(j)["r"] = 32768; kdf(j)["p"] = 32768; },
       "scrypt: parameters are too large", false},
      {"memory above 1 GiB", [&](util::Json& j) { kdf(j)["n"] = 2097152; },
       "keystore: this key file needs 2048 MiB of memory to derive its key; the wallet allows at most 1 GiB", false},
      {"p buffers count", [&](util::Json& j) { kdf(j)["n"] = 2; kdf(j)["p"] = 2097152; kdf(j)["r"] = 8; },
       "keystore: this key file needs 2048 MiB of memory to derive its key; the wallet allows at most 1 GiB", false},
      {"too much work", [&](util::Json& j) { kdf(j)["r"] = 1; kdf(j)["p"] = 1048576; },
       "keystore: this key file asks for too much work to derive its key (n*r*p above 16777216)", false},
      {"mac 62 digits", [](util::Json& j) { j["crypto"]["mac"] = j["crypto"]["mac"].get<std::string>().substr(2); },
       wrong, true},
      {"mac empty", [](util::Json& j) { j["crypto"]["mac"] = ""; }, wrong, true},
      {"mac digit changed", [](util::Json& j) {
         // The record is random, so writing a fixed digit could leave the mac unchanged. Choosing
         // '1' when the digit is '0', and '0' otherwise, guarantees a change that is still valid
         // hex.
         auto m = j["crypto"]["mac"].get<std::string>(); m[10] = m[10] == '0' ? '1' : '0'; j["crypto"]["mac"] = m; },
       wrong, true},
      {"ciphertext digit changed", [](util::Json& j) {
         // Counter mode alone would decrypt this to a slightly different key without complaint.
         // The mac covers the ciphertext, so the change has to end as an error.
         auto c = j["crypto"]["ciphertext"].get<std::string>(); c[0] = c[0] == '0' ? '1' : '0'; j["crypto"]["ciphertext"] = c; },
       wrong, true},
  };
  // Encrypted once, before the counter is read, so this derivation is not charged to a row.
  const util::Json base = CheapRecord();
  for (const auto& row : rows) {
    util::Json j = base;
    row.edit(j);
    auto ks = KeystoreFromJSON(j);
    // Even a numeric salt or a missing kdfparams must decode here: the contents of kdfparams are
    // judged by Decrypt, not by the record decoder.
    ASSERT_TRUE(ks.has_value()) << row.name << ": " << ks.error().message();
    // Only the difference counts, since earlier tests in the same process have already raised the
    // total.
    const auto before = ScryptRunsForTesting();
    auto key = Decrypt(*ks, Pass("correct horse"));
    EXPECT_EQ(ScryptRunsForTesting() - before, row.derives ? 1u : 0u) << row.name;
    if (row.want.empty()) {
      ASSERT_TRUE(key.has_value()) << row.name << ": " << key.error().message();
      EXPECT_EQ(key->Hex(), kKeyHex) << row.name;
    } else {
      ASSERT_FALSE(key.has_value()) << row.name;
      EXPECT_EQ(key.error().message(), row.want) << row.name;
    }
  }
}

TEST(Keystore, PlaintextOfTheWrongLengthIsRefused) {
  // A consistent file (right mac) whose ciphertext is 31 bytes.
  const util::Json base = CheapRecord();
  auto ks = KeystoreFromJSON(base).value();
  const auto salt = util::HexDecode(ks.Crypto.KDFParams["salt"].get<std::string>()).value();
  // Passphrase, salt and cost must match the record's own, or the mac below would be wrong and
  // Decrypt would stop at the passphrase error before reaching the length check.
  auto dk = DeriveKey(Pass("correct horse"), salt, kCheap).value();
  const std::vector<std::uint8_t> ct(31, 0x42);
  // The mac is taken over bytes 16 to 31 of the derived key followed by the ciphertext. The iv is
  // not part of it, so the record's iv can stay as it is.
  const auto mac = core::Keccak256({dk.span().subspan(16, 16), std::span<const std::uint8_t>(ct)});
  ks.Crypto.CipherText = util::HexEncode(ct);
  ks.Crypto.MAC = util::HexEncode(mac);
  auto key = Decrypt(ks, Pass("correct horse"));
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error().message(), "keystore: decrypted key is not 32 bytes");
}

TEST(Keystore, RecordDecodeRefusesWrongTypes) {
  struct Case {
    const char* json;
    const char* want;
  };
  // The version must be a JSON integer, so 3.0 is refused although kdfparams accept fractions.
  // Messages name only the innermost key: a bad iv is reported as "iv", without the path through
  // crypto and cipherparams.
  const Case cases[] = {
      {R"([1,2])", "the file does not hold a JSON object"},
      {R"({"version":"3"})", R"(key "version" must hold a whole number)"},
      {R"({"version":3.0})", R"(key "version" must hold a whole number)"},
      {R"({"version":18446744073709551615})", R"(key "version" must hold a whole number)"},
      {R"({"address":7})", R"(key "address" must hold a string)"},
      {R"({"crypto":"x"})", R"(key "crypto" must hold an object)"},
      {R"({"crypto":{"kdfparams":[1]}})", R"(key "kdfparams" must hold an object)"},
      {R"({"crypto":{"cipherparams":{"iv":16}}})", R"(key "iv" must hold a string)"},
      {R"({"crypto":{"mac":false}})", R"(key "mac" must hold a string)"},
      {R"({"id":{}})", R"(key "id" must hold a string)"},
  };
  for (const auto& c : cases) {
    auto ks = KeystoreFromJSON(util::ParseJSON(c.json).value());
    ASSERT_FALSE(ks.has_value()) << c.json;
    EXPECT_EQ(ks.error().message(), c.want) << c.json;
  }
  // Letter case of keys does not matter; an exact match wins; null counts as absent.
  auto ks = KeystoreFromJSON(util::ParseJSON(R"({"VERSION":3,"Address":"ab","address":"cd","id":null})").value());
  ASSERT_TRUE(ks.has_value());
  EXPECT_EQ(ks->Version, 3);
  // "Address" comes first in the text with "ab", but the exact spelling takes precedence over
  // position.
  EXPECT_EQ(ks->Address, "cd");
}

TEST(Keystore, KdfIntRule) {
  const util::Json p = util::ParseJSON(
      R"({"a":1,"b":1073741824,"c":7.9,"d":1073741824.5,"e":0.99,"f":"2","g":-3,"h":null,"i":[4],"N":64})").value();
  // The third argument is the default, used only when the key is absent. The value 9 appears
  // nowhere in the object, so a default returned by mistake would be noticed.
  EXPECT_EQ(kdfInt(p, "a", 9).value(), 1);
  EXPECT_EQ(kdfInt(p, "b", 9).value(), 1073741824);
  EXPECT_EQ(kdfInt(p, "c", 9).value(), 7);
  EXPECT_EQ(kdfInt(p, "absent", 9).value(), 9);
  EXPECT_EQ(kdfInt(p, "n", 9).value(), 64);  // letter case of the key does not matter
  // The range is 1 to 2^30, tested before the fraction is dropped: 1073741824.5 is refused
  // although it would truncate to the allowed 1073741824. A null is refused too and does not
  // select the default, unlike null in the outer record.
  for (const char* bad : {"d", "e", "f", "g", "h", "i"}) {
    auto v = kdfInt(p, bad, 9);
    ASSERT_FALSE(v.has_value()) << bad;
    EXPECT_EQ(v.error().message(), std::string("keystore: bad kdfparams.") + bad);
  }
}

bool IsUuidV4(const std::string& id) {
  // The length is tested first, which keeps the fixed indexes in range. Index 14 holds the version
  // digit, and index 19 the variant, whose two top bits 10 leave only 8, 9, a or b.
  if (id.size() != 36 || id[14] != '4' || std::string_view("89ab").find(id[19]) == std::string_view::npos) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Upper-case hex digits are refused as well, so the generator has to write lower case.
    if (dash ? id[i] != '-' : std::string_view("0123456789abcdef").find(id[i]) == std::string_view::npos) return false;
  }
  return true;
}

TEST(Keystore, UuidV4Form) {
  std::set<std::string> seen;
  // A generator that forgot to set the version and variant digits could pass a single draw by
  // luck, but hardly 64 in a row.
  for (int i = 0; i < 64; ++i) {
    const std::string id = uuidV4();
    EXPECT_TRUE(IsUuidV4(id)) << id;
    seen.insert(id);
  }
  // Shows that the checker can say no: this id has 5 at index 14 and d at index 19.
  EXPECT_FALSE(IsUuidV4("3198bc9c-6672-5ab3-d995-4942343ae5b6"));
  EXPECT_EQ(seen.size(), 64u);
}

TEST(AesCtr, NistVectorsAndCounterCarry) {
  // NIST SP 800-38A F.5.1 (encrypt) and F.5.2 (decrypt, the same operation): four whole blocks,
  // then shorter inputs, which must give the first bytes of the same key stream.
  const auto key = util::HexDecode("2b7e151628aed2a6abf7158809cf4f3c").value();
  const auto iv = util::HexDecode("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff").value();
  const std::string plain =
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
  const std::string cipher =
      "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
      "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee";
  // 64 is the full vector, 33 ends one byte into the third block, 16 is one block, 5 is part of a
  // block, and 0 must succeed with empty output.
  for (std::size_t len : {64u, 33u, 16u, 5u, 0u}) {
    // Two hex digits stand for one byte, so 33 bytes are the first 66 digits.
    const auto pt = util::HexDecode(plain.substr(0, 2 * len)).value();
    EXPECT_EQ(util::HexEncode(AES128CTR(key, iv, pt).value().span()), cipher.substr(0, 2 * len)) << len;
    const auto ct = util::HexDecode(cipher.substr(0, 2 * len)).value();
    EXPECT_EQ(util::HexEncode(AES128CTR(key, iv, ct).value().span()), plain.substr(0, 2 * len)) << len;
  }
  // The counter carries across the whole block: ...ff ff becomes ...00 00 of the next value.
  const auto all_ff = util::HexDecode("ffffffffffffffffffffffffffffffff").value();
  // Encrypting zeros yields the key stream itself, which lets the two calls below be compared
  // block by block.
  const std::vector<std::uint8_t> zeros(32, 0);
  const auto stream = AES128CTR(key, all_ff, zeros).value();
  const auto zero_iv = std::vector<std::uint8_t>(16, 0);
  const auto next = AES128CTR(key, zero_iv, std::span<const std::uint8_t>(zeros).first(16)).value();
  // Bytes 16 to 31 of the first stream come from the counter after all ff, which wraps to zero, so
  // they must equal the first block made with a zero iv. A carry confined to the low bytes would
  // leave the upper ones at ff and fail here.
  EXPECT_TRUE(std::equal(next.span().begin(), next.span().end(), stream.span().begin() + 16));
  // Wrong key and iv sizes are refused, not read past.
  EXPECT_FALSE(AES128CTR(std::span<const std::uint8_t>(key).first(15), iv, zeros).has_value());
  EXPECT_FALSE(AES128CTR(key, std::span<const std::uint8_t>(iv).first(8), zeros).has_value());
}

}  // namespace
}  // namespace qel::wallet
