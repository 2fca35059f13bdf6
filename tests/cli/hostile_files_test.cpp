// The command line against a hostile file system and parallel runs: FIFOs and links where
// wallets and settings are, runs racing each other, left-over temporary files, and passphrases
// of absurd length.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "cli/wallet_fixture.h"
#include "support/process.h"
#include "util/files.h"
#include "winwallet/config.h"
#include "winwallet/wallet_files.h"

namespace qel::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qel::test::ProcessResult;
using qel::test::ReadText;
using qel::test::RunWallet;
using qel::test::TempDir;
using qel::test::WriteText;
using test::kAddress;
using test::kKeyHex;
using test::kPassphrase;

bool OpensWith(const fs::path& path, const std::string& passphrase) {
  auto key = winwallet::Unlock(path, util::SecretBytes::FromString(passphrase));
  return key && key->Hex() == kKeyHex;
}

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HostileFiles, FIFOsInsteadOfFilesNeverHang) {
  struct Case {
    std::string name;        // what is a FIFO (or a link to one)
    std::vector<std::string> words;
    int status;
    std::string err;         // part of standard error
  };
  const std::vector<Case> cases = {
      {"wallet.json", {"address"}, 1, "wallet.json is not a regular file"},
      {"wallet.json", {"wallets"}, 0, ""},
      {"other.json", {"wallets"}, 0, ""},
      {"wallet-config.json", {"node"}, 0, ""},
  };
  for (bool through_link : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " " + c.words[0] + (through_link ? " (link)" : ""));
      TempDir home;
      const fs::path fifo = through_link ? home / "elsewhere.fifo" : home / c.name;
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      if (through_link) fs::create_symlink(fifo, home / c.name);
      qel::test::ProcessOptions options;
      options.timeout_seconds = 20;
      auto r = RunWallet(c.words, home.path(), options);
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
}

TEST(HostileFiles, PasswdThroughALinkChangesTheFileItLeadsTo) {
  TempDir home, stick;
  const fs::path target = stick / "wallet.json";
  test::WriteEncryptedWallet(target);
  fs::create_symlink(target, home / "wallet.json");
  auto r = RunWallet({"passwd"}, home.path(), test::Input(kPassphrase + "\nnew passphrase\nnew passphrase\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Passphrase changed for " + target.string() + " (the file " + (home / "wallet.json").string() +
                       " links to)\nBackups you made earlier still open with the OLD passphrase.\n");
  EXPECT_TRUE(fs::is_symlink(home / "wallet.json"));
  EXPECT_TRUE(OpensWith(target, "new passphrase"));
  EXPECT_FALSE(OpensWith(target, kPassphrase));
  EXPECT_EQ(Names(stick.path()), (std::vector<std::string>{"wallet.json", "wallet.json.lock"}));
}

TEST(HostileFiles, DanglingLinkGetsOneMessage) {
  TempDir home;
  const fs::path wallet = home / "wallet.json";
  fs::create_symlink(home / "gone.json", wallet);
  const std::string err = "Error: " + wallet.string() + " is a link to " + (home / "gone.json").string() +
                          ", which does not exist\n";
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"address"}, {"new"}, {"import", kKeyHex}, {"passwd"}}) {
    auto r = RunWallet(words, home.path());
    EXPECT_EQ(r.status, 1) << words[0];
    EXPECT_EQ(r.err, err) << words[0];
  }
  EXPECT_TRUE(fs::is_symlink(wallet));
}

// A passwd that finds the wallet's lock taken waits, and says so when it is not freed in time;
// one that gets it after the holder is done re-encrypts what the holder left.
TEST(HostileFiles, PasswdWaitsForTheWalletsLock) {
  TempDir home;
  const fs::path wallet = home / "wallet.json";
  test::WriteEncryptedWallet(wallet);
  const auto input = test::Input(kPassphrase + "\nnew passphrase\nnew passphrase\n");
  {
    auto held = winwallet::LockWallet(wallet);
    ASSERT_TRUE(held);
    auto r = RunWallet({"passwd"}, home.path(), input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: another qel-wallet is changing " + wallet.string() + "; try again when it has finished\n");
    EXPECT_TRUE(OpensWith(wallet, kPassphrase));
  }
  auto held = winwallet::LockWallet(wallet);
  ASSERT_TRUE(held);
  auto later = std::async(std::launch::async, [&] { return RunWallet({"passwd"}, home.path(), input); });
  std::this_thread::sleep_for(500ms);
  // The holder changes the passphrase meanwhile; the waiting run must see that change.
  ASSERT_TRUE(winwallet::Reencrypt(wallet, *core::PrivateKeyFromHex(kKeyHex),
                                   util::SecretBytes::FromString("holder's passphrase"), false));
  held = util::FileLock();
  auto r = later.get();
  EXPECT_EQ(r.status, 1);  // it unlocks with the holder's passphrase, not the old one it was given
  EXPECT_TRUE(OpensWith(wallet, "holder's passphrase"));
}

// Many runs setting the node at once: every one succeeds, the file is whole, nothing is left.
TEST(HostileFiles, ParallelSettingsWritesAllSucceed) {
  TempDir home;
  std::vector<std::future<ProcessResult>> runs;
  for (int i = 0; i < 12; ++i) {
    runs.push_back(std::async(std::launch::async, [&home, i] {
      return RunWallet({"node", "http://127.0.0.1:" + std::to_string(1000 + i)}, home.path());
    }));
  }
  for (auto& run : runs) {
    auto r = run.get();
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_TRUE(util::ParseJSON(ReadText(home / "wallet-config.json")));
  EXPECT_EQ(Names(home.path()), (std::vector<std::string>{"wallet-config.json", "wallet-config.json.lock"}));
}

TEST(HostileFiles, LeftoversOfKilledRunsAreRemoved) {
  TempDir home;
  test::WriteEncryptedWallet(home / "wallet.json");
  for (const char* name : {"wallet-config.json.0123456789abcdef.tmp", "wallet.json.new",
                           "wallet.json.fedcba9876543210.new"}) {
    WriteText(home / name, "left over");
  }
  // Names that only look alike are someone else's.
  WriteText(home / "wallet.json.notes.new", "mine");
  fs::create_directory(home / "wallet.json.0123456789abcdef.new");
  ASSERT_EQ(RunWallet({"node", "http://127.0.0.1:1"}, home.path()).status, 0);
  auto r = RunWallet({"passwd"}, home.path(), test::Input(kPassphrase + "\nnew passphrase\nnew passphrase\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Names(home.path()),
            (std::vector<std::string>{"wallet-config.json", "wallet-config.json.lock", "wallet.json",
                                      "wallet.json.0123456789abcdef.new", "wallet.json.lock",
                                      "wallet.json.notes.new"}));
}

TEST(HostileFiles, OverlongPassphraseIsRefusedAtOnce) {
  TempDir home;
  test::WriteEncryptedWallet(home / "wallet.json");
  // 16 MB with no line end, from a pipe.
  auto r = RunWallet({"-nonce", "0", "sign", "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf", "1"}, home.path(),
                     test::Input(std::string(16u << 20, 'p')));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("Error: that passphrase is longer than 65536 bytes, which no passphrase needs; it was "
                              "not used\n"))
      << r.err.substr(0, 300);
  auto env = RunWallet({"-nonce", "0", "sign", "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf", "1"}, home.path(),
                       test::Env({{"QEL_PASSPHRASE", std::string(70000, 'p')}}));
  EXPECT_EQ(env.status, 1);
  EXPECT_TRUE(env.err.ends_with("it was not used\n")) << env.err.substr(0, 300);
}

}  // namespace
}  // namespace qel::cli
