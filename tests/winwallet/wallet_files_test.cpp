
/*
 * Tests the wallet file functions on real files in a temporary data folder: unlocking, creating,
 * re-encrypting, backing up, inspecting and listing. Most tests write an encrypted or plaintext
 * file for one fixed key, call a function and then read the folder back, so that both the result
 * and what is left on disk are checked. Failure cases compare the exact message, and where files
 * are at stake they also check that existing contents are unchanged. The scrypt cost is a setting
 * shared by the whole process, so the fixture lowers it before each test and puts it back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <ctime>

#include <fmt/format.h>

#include "support/file_access.h"
#include "support/process.h"
#include "platform/local_time.h"
#include "util/json.h"
#include "wallet/key_file.h"
#include "wallet/keystore.h"
#include "winwallet/env_guard.h"
#include "winwallet/wallet_files.h"

namespace qel::winwallet {
namespace {

// Each address must be the one derived from the key above it. The stored-address checks, the
// backup names and the expected WalletInfo values depend on these pairs, so change key and address
// together.
constexpr const char* kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr const char* kAddress = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23";
constexpr const char* kOtherKeyHex = "0000000000000000000000000000000000000000000000000000000000000001";
constexpr const char* kOtherAddress = "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf";

core::PrivateKey Key(const char* hex = kKeyHex) { return core::PrivateKeyFromHex(hex).value(); }
util::SecretBytes Pass(std::string_view s) { return util::SecretBytes::FromString(s); }

// Builds the date as the backup names carry it, in local time. tm_year counts from 1900 and tm_mon
// from 0, hence the + 1900 and + 1.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  const std::tm tm = platform::LocalTime(now).value();
  return fmt::format("{:04d}-{:02d}-{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string PlaintextFile(const char* hex = kKeyHex) { return std::string(R"({"private_key":"0x)") + hex + "\"}"; }

// Every test works in its own data folder, with key files of a small scrypt cost.
class WalletFiles : public testing::Test {
 protected:
  void SetUp() override {
    // ListWallets reads the folder named by this variable, so it must point at the temporary one
    // before a test runs.
    env.Set("QEL_HOME", home.path().string());
    wallet::SetEncryptCostForTesting({1024, 8, 1});
  }
  // Without this, later tests in the same process would go on encrypting at the small cost.
  void TearDown() override { wallet::SetEncryptCostForTesting(wallet::kStandardScrypt); }

  // An encrypted wallet file with the given passphrase and, optionally, another "address".
  std::filesystem::path Encrypted(const std::string& name, std::string_view pass,
                                  std::optional<std::string> address = std::nullopt) {
    util::Json j;
    wallet::to_json(j, wallet::Encrypt(Key(), Pass(pass)).value());
    // Replaced only after encryption, so the key still decrypts and the address is the one thing
    // that disagrees with it.
    if (address) j["address"] = *address;
    test::WriteText(home / name, util::DumpJSON(j));
    return home / name;
  }

  test::TempDir home;
  test::EnvGuard env;
};

TEST_F(WalletFiles, UnlockEncryptedFile) {
  const auto path = Encrypted("w.json", "good passphrase");
  auto key = Unlock(path, Pass("good passphrase"));
  ASSERT_TRUE(key.has_value()) << key.error().message();
  EXPECT_EQ(key->Hex(), kKeyHex);

  auto wrong = Unlock(path, Pass("bad passphrase"));
  ASSERT_FALSE(wrong.has_value());
  // The same failure is checked three ways, as a value, as text and as a kind, because callers may
  // rely on any of them.
  EXPECT_EQ(wrong.error(), ErrWrongPassphrase());
  EXPECT_EQ(wrong.error().message(), "wrong passphrase, or the wallet file is damaged");
  EXPECT_TRUE(wrong.error().is(util::ErrorKind::WalletWrongPassphrase));
}

TEST_F(WalletFiles, UnlockChecksTheStoredAddress) {
  const std::string digits = std::string(kAddress).substr(2);
  std::string upper = digits;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Spellings of the right address that must be accepted: letter case does not matter, and the
  // prefix may be 0x, 0X or absent.
  for (const std::string& stored : {upper, "0x" + upper, "0X" + digits, std::string()}) {
    auto key = Unlock(Encrypted("w.json", "passphrase", stored), Pass("passphrase"));
    ASSERT_TRUE(key.has_value()) << stored << ": " << key.error().message();
    EXPECT_EQ(key->Hex(), kKeyHex);
  }
  // Another key's address is refused with or without its prefix. Text that is no address at all
  // gets the same message, not a parse error of its own.
  for (const std::string& stored : {std::string(kOtherAddress), std::string(kOtherAddress).substr(2), std::string("zz")}) {
    auto key = Unlock(Encrypted("w.json", "passphrase", stored), Pass("passphrase"));
    ASSERT_FALSE(key.has_value()) << stored;
    EXPECT_EQ(key.error().message(),
              "the address written in this wallet file does not match its key; the file has been altered");
  }
}

TEST_F(WalletFiles, UnlockPlaintextFileWithAnyPassphrase) {
  test::WriteText(home / "plain.json", PlaintextFile());
  // There is nothing to decrypt in a plaintext file, so the passphrase must make no difference.
  for (const char* pass : {"", "anything at all"}) {
    auto key = Unlock(home / "plain.json", Pass(pass));
    ASSERT_TRUE(key.has_value()) << key.error().message();
    EXPECT_EQ(key->Hex(), kKeyHex);
  }
}

TEST_F(WalletFiles, UnlockRefusesOtherFiles) {
  struct Case {
    const char* content;
    std::string want;
  };
  // Content without the shape of a wallet file gets one common message, including fields of the
  // wrong JSON type. The last two cases get further and fail with a more exact reason: a keystore
  // version that is not supported, and a key of one byte instead of 32.
  const Case cases[] = {
      {"not json", "x.json is not a QEL wallet file"},
      {"{}", "x.json is not a QEL wallet file"},
      {"[]", "x.json is not a QEL wallet file"},
      {R"({"private_key":5})", "x.json is not a QEL wallet file"},
      {R"({"version":"3"})", "x.json is not a QEL wallet file"},
      {R"({"version":3,"crypto":[]})", "x.json is not a QEL wallet file"},
      {R"({"private_key":"","version":2})", "keystore: unsupported version 2"},
      {R"({"private_key":"12"})", "private key must be 32 bytes of hex"},
  };
  for (const auto& c : cases) {
    test::WriteText(home / "x.json", c.content);
    auto key = Unlock(home / "x.json", Pass("passphrase"));
    ASSERT_FALSE(key.has_value()) << c.content;
    EXPECT_EQ(key.error().message(), c.want) << c.content;
  }
  auto missing = Unlock(home / "none.json", Pass("passphrase"));
  ASSERT_FALSE(missing.has_value());
  // Here the message holds the full path, while the refusals above give just the file name.
  EXPECT_EQ(missing.error().message(), "open " + (home / "none.json").string() + ": no such file or directory");
}

TEST_F(WalletFiles, CreateWallet) {
  const auto path = home / "sub" / "new.json";
  // Seven characters, one below the limit; the eight used further down are just enough.
  auto short_pass = CreateWallet(path, Key(), Pass("1234567"));
  ASSERT_FALSE(short_pass.has_value());
  EXPECT_EQ(short_pass.error().message(), "please use at least 8 characters; a few unrelated words make a good passphrase");
  // The passphrase has to be checked before the folder is made, so that a refused call leaves no
  // trace on disk.
  EXPECT_FALSE(std::filesystem::exists(home / "sub"));

  ASSERT_TRUE(CreateWallet(path, Key(), Pass("12345678")).has_value());
  // Only the owner may read or write the file, and only the owner may enter the folder that was
  // created for it.
  EXPECT_ACCESS_BITS(path, 0600u);
  EXPECT_ACCESS_BITS(home / "sub", 0700u);
  const util::Json j = util::ParseJSON(test::ReadText(path)).value();
  EXPECT_EQ(j["created_by"], "qel-wallet (windows)");
  EXPECT_EQ(Unlock(path, Pass("12345678")).value().Hex(), kKeyHex);

  const std::string before = test::ReadText(path);
  // Uses a different key, so an overwrite would lose the first one. The refusal must leave the
  // file the same byte for byte.
  auto again = CreateWallet(path, Key(kOtherKeyHex), Pass("another passphrase"));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), path.string() + " already exists -- move it somewhere safe first, it may hold coins");
  EXPECT_EQ(test::ReadText(path), before);
}

TEST_F(WalletFiles, ReencryptPlaintextKeepsABackup) {
  const auto path = home / "wallet.json";
  test::WriteText(path, PlaintextFile());
  ASSERT_TRUE(Reencrypt(path, Key(), Pass("new passphrase"), /*plaintext=*/true).has_value());
  // The backup is the original text unchanged, so the unencrypted key is still on disk after this
  // call.
  EXPECT_EQ(test::ReadText(home / "wallet.json.plaintext-backup"), PlaintextFile());
  EXPECT_FALSE(std::filesystem::exists(home / "wallet.json.new"));
  EXPECT_ACCESS_BITS(path, 0600u);
  // The fields are path, exists, address, encrypted and error. The file at the old path now counts
  // as encrypted and still names the same address.
  EXPECT_EQ(Inspect(path), (WalletInfo{path.string(), true, kAddress, true, ""}));
  EXPECT_EQ(Unlock(path, Pass("new passphrase")).value().Hex(), kKeyHex);
}

TEST_F(WalletFiles, ReencryptEncryptedReplacesIt) {
  const auto path = Encrypted("wallet.json", "old passphrase");
  // A stale file under this name must neither stop the call nor survive it.
  test::WriteText(home / "wallet.json.new", "left over from an interrupted run");
  ASSERT_TRUE(Reencrypt(path, Key(), Pass("new passphrase"), /*plaintext=*/false).has_value());
  EXPECT_FALSE(std::filesystem::exists(home / "wallet.json.new"));
  // Only a plaintext original is kept as a backup; here the old encrypted file is simply replaced.
  EXPECT_FALSE(std::filesystem::exists(home / "wallet.json.plaintext-backup"));
  EXPECT_EQ(Unlock(path, Pass("old passphrase")).error(), ErrWrongPassphrase());
  EXPECT_EQ(Unlock(path, Pass("new passphrase")).value().Hex(), kKeyHex);
}

TEST_F(WalletFiles, ReencryptFailuresChangeNothing) {
  const auto path = home / "wallet.json";
  test::WriteText(path, PlaintextFile());

  // The length check fails first, before any file is involved, so the steps below still start from
  // the untouched plaintext wallet.
  auto short_pass = Reencrypt(path, Key(), Pass("short"), true);
  ASSERT_FALSE(short_pass.has_value());
  EXPECT_EQ(short_pass.error().message(), "please use at least 8 characters; a few unrelated words make a good passphrase");

  // A folder where a new file could go is someone else's: the new file gets a name of its own.
  std::filesystem::create_directories(home / "wallet.json.new" / "inside");

  // An earlier plaintext backup may be the only copy of another key: it is never replaced.
  test::WriteText(home / "wallet.json.plaintext-backup", PlaintextFile(kOtherKeyHex));
  auto kept = Reencrypt(path, Key(), Pass("new passphrase"), true);
  ASSERT_FALSE(kept.has_value());
  EXPECT_EQ(kept.error().message(), (home / "wallet.json.plaintext-backup").string() +
                                        " already exists -- move it somewhere safe first, it may hold coins");
  EXPECT_EQ(test::ReadText(home / "wallet.json.plaintext-backup"), PlaintextFile(kOtherKeyHex));
  EXPECT_EQ(test::ReadText(path), PlaintextFile());
  EXPECT_TRUE(std::filesystem::exists(home / "wallet.json.new" / "inside"));
  // Nothing of the failed run stays behind.
  std::size_t files = 0;
  // Counting the entries also catches a leftover whose name the test does not know, such as a new
  // file written under another name.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(home.path())) ++files;
  EXPECT_EQ(files, 3u);  // wallet.json, its plaintext backup, the folder
}

TEST_F(WalletFiles, BackupNeverOverwrites) {
  const auto path = Encrypted("wallet.json", "passphrase");
  std::filesystem::create_directory(home / "backups");
  // The name holds the first eight digits of the address without 0x, then the day. Given a folder,
  // Backup picks this name itself; given a file path, as further down, it uses that path as it is.
  const auto target = home / "backups" / ("qel-wallet-2c7536e3-" + Today() + ".json");
  EXPECT_EQ(Backup(path, home / "backups").value(), target);
  EXPECT_EQ(BackupName(path), target.filename().string());
  EXPECT_EQ(test::ReadText(target), test::ReadText(path));
  EXPECT_ACCESS_BITS(target, 0600u);

  // A second one the same day takes the next free name; the first stays as it was.
  test::WriteText(target, "first");
  const auto second = home / "backups" / ("qel-wallet-2c7536e3-" + Today() + "-2.json");
  EXPECT_EQ(Backup(path, home / "backups").value(), second);
  EXPECT_EQ(test::ReadText(second), test::ReadText(path));
  EXPECT_ACCESS_BITS(second, 0600u);
  EXPECT_EQ(test::ReadText(target), "first");

  // Every free name taken: refused, nothing overwritten.
  for (int n = 3; n <= kMaxBackupsADay; ++n) {
    test::WriteText(home / "backups" / ("qel-wallet-2c7536e3-" + Today() + "-" + std::to_string(n) + ".json"), "x");
  }
  auto full = Backup(path, home / "backups");
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().message(), (home / "backups").string() + " already holds 99 backups of this wallet from "
                                    "today; pick another folder");
  EXPECT_EQ(test::ReadText(target), "first");

  ASSERT_TRUE(Backup(path, home / "copy.json").has_value());
  EXPECT_EQ(test::ReadText(home / "copy.json"), test::ReadText(path));
  // A file path chosen by the caller gets no numbered alternative: if it exists, the backup is
  // refused.
  auto onto = Backup(path, home / "copy.json");
  ASSERT_FALSE(onto.has_value());
  EXPECT_EQ(onto.error().message(), (home / "copy.json").string() + " already exists");

  auto missing = Backup(home / "none.json", home / "backups");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "open " + (home / "none.json").string() + ": no such file or directory");
}

TEST_F(WalletFiles, BackupNameWithoutAnAddress) {
  test::WriteText(home / "junk.json", "{}");
  // With no address to take digits from, that part stays empty and two hyphens meet.
  EXPECT_EQ(BackupName(home / "junk.json"), "qel-wallet--" + Today() + ".json");
}

TEST_F(WalletFiles, InspectDescribesWithoutUnlocking) {
  // A missing file is not an error here: exists is false and the error text stays empty.
  EXPECT_EQ(Inspect(home / "none.json"), (WalletInfo{(home / "none.json").string(), false, "", false, ""}));
  test::WriteText(home / "plain.json", PlaintextFile());
  // The address of a plaintext file comes from its key, since the file stores none.
  EXPECT_EQ(Inspect(home / "plain.json"), (WalletInfo{(home / "plain.json").string(), true, kAddress, false, ""}));
  test::WriteText(home / "junk.json", "[]");
  // An existing file that is no wallet is still described, with the reason in the error field, so
  // Inspect has no separate failure result.
  const WalletInfo junk = Inspect(home / "junk.json");
  EXPECT_EQ(junk, (WalletInfo{(home / "junk.json").string(), true, "", false,
                              (home / "junk.json").string() + " is not a QEL key file"}));

  // Paths as JSON strings: a Windows path's backslashes are escaped.
  auto quoted = [](const std::string& text) { return util::Json(text).dump(); };
  // Empty fields are left out: this output has no "address" and the next one no "error". The
  // indent of -1 puts everything on one line, and the order of the fields is part of the
  // comparison.
  EXPECT_EQ(util::DumpJSON(util::Json(junk), {.indent = -1}),
            R"({"path":)" + quoted(junk.Path) + R"(,"exists":true,"encrypted":false,"error":)" + quoted(junk.Error) + "}");
  EXPECT_EQ(util::DumpJSON(util::Json(Inspect(home / "plain.json")), {.indent = -1}),
            R"({"path":)" + quoted((home / "plain.json").string()) + R"(,"exists":true,"address":")" + kAddress +
                R"(","encrypted":false})");
}

TEST_F(WalletFiles, ListWalletsInTheDataFolder) {
  EXPECT_TRUE(ListWallets().empty());
  Encrypted("wallet.json", "passphrase");
  // The content would pass as a plaintext wallet, so this file can only be skipped by its name.
  // The others are left out for their content, for an ending other than .json, or for being a
  // folder.
  test::WriteText(home / "wallet-config.json", R"({"private_key":"0x)" + std::string(kKeyHex) + "\"}");
  test::WriteText(home / "unrelated.json", R"({"hello":"world"})");
  test::WriteText(home / "notes.txt", PlaintextFile());
  test::WriteText(home / "another.json", PlaintextFile(kOtherKeyHex));
  std::filesystem::create_directory(home / "folder.json");

  const auto list = ListWallets();
  ASSERT_EQ(list.size(), 2u);
  // The list is ordered by name, not by creation: another.json was written last but comes first.
  EXPECT_EQ(list[0], (WalletInfo{(home / "another.json").string(), true, kOtherAddress, false, ""}));
  EXPECT_EQ(list[1], (WalletInfo{(home / "wallet.json").string(), true, kAddress, true, ""}));

  // A data folder that does not exist gives an empty list, just like an empty one.
  env.Set("QEL_HOME", (home / "missing").string());
  EXPECT_TRUE(ListWallets().empty());
}

}  // namespace
}  // namespace qel::winwallet
