
/*
 * Checks how key files are saved, recognized, unlocked and asked for their address, by putting
 * files into a TempDir and comparing the results and exact messages. Answers plays the person
 * typing passphrases and records the prompts, so a test can also tell at which point a file was
 * refused. The encrypted files hold one fixed key at a low scrypt cost, and a successful Load must
 * give that key back. Load prints its retry lines on standard error, which the tests capture where
 * they check them or want them kept out of the output.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "support/file_access.h"
#include "support/process.h"
#include "util/json.h"
#include "wallet/key_file.h"
#include "wallet/keystore.h"
#include "wallet/scrypt_table.h"

namespace qel::wallet {
namespace {

// These are n, r and p. Scrypt's table takes 128 * n * r bytes, here 128 * 1024 * 8 = 1 MiB, which
// keeps the many unlocks in these tests quick.
constexpr ScryptParams kCheap{1024, 8, 1};
constexpr const char* kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
// The address that belongs to kKeyHex, in the form AddressOf returns: lower case with 0x in front.
constexpr const char* kAddress = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23";

core::PrivateKey TestKey() { return core::PrivateKeyFromHex(kKeyHex).value(); }
util::SecretBytes Pass(std::string_view s) { return util::SecretBytes::FromString(s); }

// The cost is passed with the call, so no shared setting has to be changed and put back.
Keystore CheapKeystore(std::string_view pass) { return EncryptWithCost(TestKey(), Pass(pass), kCheap).value(); }

// A passphrase source that hands out the given answers in turn and records the prompts.
struct Answers {
  std::vector<std::string> answers;
  std::vector<std::string> prompts = {};
  AskFunc fn() {
    // The function holds a pointer to this object, so the Answers must outlive it and stay where
    // it is.
    return [this](const std::string& prompt) -> util::Result<util::SecretBytes> {
      // The prompt is recorded before the answers are checked, so a question too many is counted
      // as well: with no answers at all, prompts still ends up with one entry.
      prompts.push_back(prompt);
      if (prompts.size() > answers.size()) return util::fail("no more answers");
      return Pass(answers[prompts.size() - 1]);
    };
  }
};

TEST(Load, ThirdPassphraseWins) {
  test::TempDir dir;
  ASSERT_TRUE(Save(dir / "wallet.json", CheapKeystore("the right one")).has_value());
  Answers ask{{"no", "nope", "the right one"}};
  testing::internal::CaptureStderr();
  auto loaded = Load(dir / "wallet.json", ask.fn());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(loaded->Key.Hex(), kKeyHex);
  EXPECT_FALSE(loaded->Plaintext);
  // Two wrong answers give two lines. The prompt names the file without its folder.
  EXPECT_EQ(err, "Wrong passphrase, try again.\nWrong passphrase, try again.\n");
  EXPECT_EQ(ask.prompts, std::vector<std::string>(3, "Passphrase for wallet.json: "));
}

TEST(Load, ThreeWrongPassphrasesEndWithTheError) {
  test::TempDir dir;
  ASSERT_TRUE(Save(dir / "k.json", CheapKeystore("the right one")).has_value());
  // The fourth answer is the right one, so a fourth attempt would open the file and fail the test.
  Answers ask{{"a", "b", "c", "the right one"}};
  testing::internal::CaptureStderr();
  auto loaded = Load(dir / "k.json", ask.fn());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), ErrWrongPassphrase());
  EXPECT_EQ(ask.prompts.size(), 3u);
  // The third failure prints no line, since there is no further try; it comes back as the error
  // instead.
  EXPECT_EQ(err, "Wrong passphrase, try again.\nWrong passphrase, try again.\n");
}

TEST(Load, PassphraseSourceErrorEndsAtOnce) {
  test::TempDir dir;
  ASSERT_TRUE(Save(dir / "k.json", CheapKeystore("pass")).has_value());
  Answers ask{{}};
  auto loaded = Load(dir / "k.json", ask.fn());
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message(), "no more answers");
  // An error from the passphrase source is not taken for a wrong passphrase, so Load does not ask
  // again.
  EXPECT_EQ(ask.prompts.size(), 1u);
}

TEST(Load, PlaintextFileNeverAsks) {
  test::TempDir dir;
  // The key may stand bare, with 0x in front or with white space around it. The extra "note"
  // member written below must not matter either.
  for (const std::string& hex : {std::string(kKeyHex), "0x" + std::string(kKeyHex), "  " + std::string(kKeyHex) + "\n"}) {
    const auto path = dir / "plain.json";
    test::WriteText(path, util::DumpJSON(util::Json{{"private_key", hex}, {"note", 1}}));
    // There are no answers to give, so a single question would already make Load fail.
    Answers ask{{}};
    auto loaded = Load(path, ask.fn());
    ASSERT_TRUE(loaded.has_value()) << hex << ": " << loaded.error().message();
    EXPECT_EQ(loaded->Key.Hex(), kKeyHex);
    EXPECT_TRUE(loaded->Plaintext);
    EXPECT_TRUE(ask.prompts.empty());
  }
  // A plaintext key that is not a key gives the key parser's error.
  test::WriteText(dir / "bad.json", R"({"private_key":"0X4c08"})");
  Answers ask{{}};
  auto bad = Load(dir / "bad.json", ask.fn());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "private key must be 32 bytes of hex");
}

TEST(Load, FilesThatAreNotKeyFiles) {
  test::TempDir dir;
  struct Case {
    std::string content;
    std::string want;  // %s stands for the path
    // The count shows where a file is refused: 0 means before the passphrase is asked for, 1 means
    // during decryption.
    std::size_t prompts;
  };
  // A private_key that is empty or not a text counts as absent, so those files get the same plain
  // message as "{}". Where the JSON cannot be parsed or a known key holds the wrong type, the
  // reason follows the colon.
  const Case cases[] = {
      {"{}", "%s is not a QEL key file", 0},
      {"null", "%s is not a QEL key file", 0},
      {R"({"private_key":""})", "%s is not a QEL key file", 0},
      {R"({"private_key":5})", "%s is not a QEL key file", 0},
      {"not json", "%s is not a QEL key file: invalid JSON", 0},
      {"", "%s is not a QEL key file: invalid JSON", 0},
      {R"({"version":3,"crypto":"x"})", R"(%s is not a QEL key file: key "crypto" must hold an object)", 0},
      {R"({"version":"3"})", R"(%s is not a QEL key file: key "version" must hold a whole number)", 0},
      {R"([{"version":3}])", "%s is not a QEL key file: the file does not hold a JSON object", 0},
      {std::string(1000000, '[') + std::string(1000000, ']'), "%s is not a QEL key file: the JSON is nested too deeply", 0},
      {std::string(2000000, '['), "%s is not a QEL key file: the JSON is nested too deeply", 0},
      // A version other than 0 and 3 is refused by decryption, after one passphrase.
      {R"({"version":2})", "keystore: unsupported version 2", 1},
      {R"({"version":3})",
       R"(keystore: unsupported kdf "" (only scrypt is supported; re-export the key as scrypt))", 1},
  };
  for (const auto& c : cases) {
    const auto path = dir / "x.json";
    test::WriteText(path, c.content);
    // The single answer also shows that an unsupported version or kdf is not retried: a second
    // question would end in "no more answers" instead of the expected message.
    Answers ask{{"pass"}};
    auto loaded = Load(path, ask.fn());
    std::string want = c.want;
    // The keystore messages hold no %s and are compared as they stand.
    if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, path.string());
    // The cut keeps texts of a million brackets out of the failure output.
    ASSERT_FALSE(loaded.has_value()) << c.content.substr(0, 40);
    EXPECT_EQ(loaded.error().message(), want) << c.content.substr(0, 40);
    EXPECT_EQ(ask.prompts.size(), c.prompts) << c.content.substr(0, 40);
  }
}

TEST(Load, UnreadablePathsGiveTheSystemError) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "folder.json");
  // Both paths must fail before a question is put, or the error would be "no more answers".
  Answers ask{{}};
  auto folder = Load(dir / "folder.json", ask.fn());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message(), "read " + (dir / "folder.json").string() + ": is a directory");
  auto missing = Load(dir / "missing.json", ask.fn());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "open " + (dir / "missing.json").string() + ": no such file or directory");

  // 10 MB of a key file with a huge ciphertext: read, checked, refused by the mac.
  util::Json big;
  to_json(big, CheapKeystore("pass"));
  // The mac covers the ciphertext, so replacing it makes the check fail even with the right
  // passphrase. The result looks the same as a wrong passphrase, which is why Load asks three
  // times and needs three answers.
  big["crypto"]["ciphertext"] = std::string(10u << 20, 'a');
  test::WriteText(dir / "big.json", util::DumpJSON(big));
  Answers pass{{"pass", "pass", "pass"}};
  testing::internal::CaptureStderr();
  auto loaded = Load(dir / "big.json", pass.fn());
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), ErrWrongPassphrase());
  // Past the size cap nothing is parsed at all.
  {
    // One byte more than the cap allows.
    std::ofstream(dir / "huge.json") << std::string(kMaxKeyFileBytes + 1, ' ');
  }
  // pass has already given its three answers, so a question here would show up as a different
  // error.
  auto huge = Load(dir / "huge.json", pass.fn());
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().message(), (dir / "huge.json").string() + " is too large to be read");
}

// Before a passphrase prompt, the table of the file's cost is made ready (n = 8192, r = 8: 8 MiB,
// the least worth preparing); the unlock then takes it. Files with nothing to derive, or a cost
// the wallet refuses, prepare nothing.
TEST(PrepareToUnlock, PreparesTheFilesTableOnlyForAKeyFileToDerive) {
  test::TempDir dir;
  const auto path = dir / "wallet.json";
  ASSERT_TRUE(Save(path, EncryptWithCost(TestKey(), Pass("pass phrase"), {8192, 8, 1}).value()).has_value());
  PrepareToUnlock(path);
  // The table stays prepared between the two calls. Load must take it for its own derivation, and
  // so none is left afterwards.
  ASSERT_TRUE(ScryptTable::HasPreparedTable());
  Answers ask{{"pass phrase"}};
  auto loaded = Load(path, ask.fn());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(loaded->Key.Hex(), kKeyHex);
  EXPECT_FALSE(ScryptTable::HasPreparedTable());

  Keystore refused = CheapKeystore("x");
  // The cost is changed after encryption, which leaves a well-formed file: 128 * 4194304 * 8 bytes
  // is 4 GiB, and the refusal has to come from the cost alone.
  refused.Crypto.KDFParams["n"] = 1 << 22;  // a 4 GiB table
  test::WriteText(dir / "huge.json", EncodeKeystore(refused));
  test::WriteText(dir / "plain.json", util::DumpJSON(util::Json{{"private_key", kKeyHex}}));
  test::WriteText(dir / "junk.json", "not json");
  // missing.json is not written at all. PrepareToUnlock gives no error for it or the others; the
  // sign of a refusal is that no table is there.
  for (const char* name : {"huge.json", "plain.json", "junk.json", "missing.json"}) {
    PrepareToUnlock(dir / name);
    EXPECT_FALSE(ScryptTable::HasPreparedTable()) << name;
  }
  // A cheap cost needs no preparing either.
  ASSERT_TRUE(Save(dir / "cheap.json", CheapKeystore("x")).has_value());
  // This file needs a table of 1 MiB, below the 8 MiB from which preparing starts.
  PrepareToUnlock(dir / "cheap.json");
  EXPECT_FALSE(ScryptTable::HasPreparedTable());
}

TEST(AddressOf, EncryptedAndPlaintextFiles) {
  test::TempDir dir;
  const std::string digits = "2C7536E3605D9C16A7A3D7B1898E529396A65C23";
  // The stored address is in upper case, without a prefix or with either form of it, and all three
  // must come back as kAddress.
  for (const std::string& stored : {digits, "0x" + digits, "0X" + digits}) {
    util::Json j;
    to_json(j, CheapKeystore("p"));
    j["address"] = stored;
    test::WriteText(dir / "enc.json", util::DumpJSON(j));
    // AddressOf is given no passphrase source, so for an encrypted file the address has to come
    // from the stored field.
    auto a = AddressOf(dir / "enc.json");
    ASSERT_TRUE(a.has_value()) << stored;
    EXPECT_EQ(a->Address, kAddress);
    EXPECT_TRUE(a->Encrypted);
  }
  // This file holds no address, so it must be worked out from the key.
  test::WriteText(dir / "plain.json", std::string(R"({"private_key":")") + kKeyHex + "\"}");
  auto plain = AddressOf(dir / "plain.json");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->Address, kAddress);
  EXPECT_FALSE(plain->Encrypted);

  // No address (the published vector), another version, or no key file at all.
  for (const char* content : {R"({"version":3,"crypto":{}})", R"({"version":1,"address":"ab"})", "[]", "x"}) {
    test::WriteText(dir / "other.json", content);
    auto a = AddressOf(dir / "other.json");
    ASSERT_FALSE(a.has_value()) << content;
    EXPECT_EQ(a.error().message(), (dir / "other.json").string() + " is not a QEL key file") << content;
  }
}

TEST(Save, NewFileOnlyWithOwnerOnlyModes) {
  test::TempDir dir;
  // Neither a nor b exists yet; Save has to make both, open to the owner alone.
  const auto path = dir / "a" / "b" / "wallet.json";
  const Keystore ks = CheapKeystore("p");
  ASSERT_TRUE(Save(path, ks).has_value());
  EXPECT_EQ(test::ReadText(path), EncodeKeystore(ks));
  EXPECT_ACCESS_BITS(path, 0600u);
  EXPECT_ACCESS_BITS(dir / "a", 0700u);
  EXPECT_ACCESS_BITS(dir / "a" / "b", 0700u);
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));

  // Anything at the path is refused and left as it was: a file, a folder, a dangling link.
  std::filesystem::create_directory(dir / "folder");
  std::vector<std::filesystem::path> taken_paths{path, dir / "folder"};
  // Windows lets only some accounts make links (and Wine none): the case is tried where it can be.
  std::error_code no_links;
  // The link's target does not exist, so a check that follows links would find the path free. Save
  // has to notice the link itself.
  std::filesystem::create_symlink(dir / "nowhere", dir / "link", no_links);
  if (!no_links) taken_paths.push_back(dir / "link");
  for (const auto& taken : taken_paths) {
    // The folder and the dangling link are not regular files, so before stays empty and the
    // content check below is left out for them.
    const std::string before = std::filesystem::is_regular_file(taken) ? test::ReadText(taken) : "";
    // The new keystore differs from the saved one, so an overwrite would show in the comparison.
    auto r = Save(taken, CheapKeystore("q"));
    ASSERT_FALSE(r.has_value()) << taken;
    EXPECT_EQ(r.error().message(), taken.string() + " already exists -- move it somewhere safe first, it may hold coins");
    if (!before.empty()) {
      EXPECT_EQ(test::ReadText(taken), before);
    }
  }
  if (!no_links) {
    // The refused save must leave the link in place and not put a file where it was.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  }
}

}  // namespace
}  // namespace qel::wallet
