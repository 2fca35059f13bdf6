// Saves stopped at every step: the files that hold keys, settings and history must always be either the
// old complete file or the new complete file. Each operation is run once cleanly to count the
// steps the file helper goes through, then once per step with that step (a) crashing the process
// (a child process ends at once, nothing after the step runs, no clean-up) and (b) failing as an
// I/O error would.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "support/process.h"
#include "util/files.h"
#include "wallet/keystore.h"
#include "winwallet/config.h"
#include "winwallet/env_guard.h"
#include "winwallet/history_cache.h"
#include "winwallet/wallet_files.h"

namespace qel::winwallet {
namespace {

constexpr const char* kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr const char* kAddress = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23";

core::PrivateKey Key() { return core::PrivateKeyFromHex(kKeyHex).value(); }
util::SecretBytes Pass(std::string_view s) { return util::SecretBytes::FromString(s); }
std::string PlaintextFile() { return std::string(R"({"private_key":"0x)") + kKeyHex + "\"}"; }

// The file's bytes, or nullopt when there is no file.
std::optional<std::string> Contents(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  auto text = util::ReadFile(path);
  EXPECT_TRUE(text.has_value()) << path;
  return text.value_or("");
}

// True when the file is a complete wallet file that opens with the passphrase to the test key.
bool OpensWith(const std::filesystem::path& path, std::string_view pass) {
  auto key = Unlock(path, Pass(pass));
  return key && key->Hex() == kKeyHex;
}

// The steps one clean run of op passes through the file helper.
int CountSteps(const std::function<void()>& op) {
  std::atomic<int> steps{0};
  util::SetSaveFaultHookForTesting([&](util::SaveStep, const std::filesystem::path&) {
    ++steps;
    return true;
  });
  op();
  util::SetSaveFaultHookForTesting(nullptr);
  return steps.load();
}

// Runs op in a child process that ends abruptly just before step `stop` (counted from 0).
void CrashAt(int stop, const std::function<void()>& op) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int seen = 0;
    util::SetSaveFaultHookForTesting([&](util::SaveStep, const std::filesystem::path&) {
      if (seen++ == stop) ::_exit(0);
      return true;
    });
    op();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Runs op here with step `stop` failing; returns whether op reported success.
bool FailAt(int stop, const std::function<bool()>& op) {
  int seen = 0;
  util::SetSaveFaultHookForTesting([&](util::SaveStep, const std::filesystem::path&) { return seen++ != stop; });
  const bool ok = op();
  util::SetSaveFaultHookForTesting(nullptr);
  return ok;
}

class CrashSafety : public testing::Test {
 protected:
  void SetUp() override {
    env.Set("QEL_HOME", home.path().string());
    wallet::SetEncryptCostForTesting({1024, 8, 1});
  }
  void TearDown() override {
    util::SetSaveFaultHookForTesting(nullptr);
    wallet::SetEncryptCostForTesting(wallet::kStandardScrypt);
  }

  // Calls each of setup, then op stopped at every step in both ways, then check.
  void EveryStep(const std::function<void()>& setup, const std::function<bool()>& op,
                 const std::function<void(const std::string& how, bool reported_ok)>& check) {
    setup();
    const int steps = CountSteps([&] { op(); });
    ASSERT_GT(steps, 0);
    for (int stop = 0; stop < steps; ++stop) {
      setup();
      CrashAt(stop, [&] { op(); });
      check("crash before step " + std::to_string(stop), false);
      setup();
      const bool ok = FailAt(stop, op);
      check("failure at step " + std::to_string(stop), ok);
    }
    setup();
    const bool ok = op();
    EXPECT_TRUE(ok);
    check("clean run", ok);
  }

  // Removes everything in the data folder.
  void Clear() {
    for (const auto& entry : std::filesystem::directory_iterator(home.path())) std::filesystem::remove_all(entry);
  }

  test::TempDir home;
  test::EnvGuard env;
};

TEST_F(CrashSafety, SettingsFile) {
  Config old_cfg;
  old_cfg.Network = "mainnet";
  old_cfg.Node = "http://127.0.0.1:1111";
  old_cfg.Fee = "0.5";
  Config new_cfg = old_cfg;
  new_cfg.Node = "http://127.0.0.1:2222";
  new_cfg.Book = {{"Alice", kAddress}};
  std::string old_bytes, new_bytes;
  {
    ASSERT_TRUE(new_cfg.Save().has_value());
    new_bytes = *Contents(ConfigPath());
    ASSERT_TRUE(old_cfg.Save().has_value());
    old_bytes = *Contents(ConfigPath());
  }
  EveryStep([&] { Clear(); ASSERT_TRUE(Config(old_cfg).Save().has_value()); },
            [&] { return Config(new_cfg).Save().has_value(); },
            [&](const std::string& how, bool ok) {
              auto now = Contents(ConfigPath());
              ASSERT_TRUE(now.has_value()) << how;
              EXPECT_TRUE(*now == old_bytes || *now == new_bytes) << how << ": " << *now;
              if (ok) {
                EXPECT_EQ(*now, new_bytes) << how;
              }
              EXPECT_EQ(LoadConfig().Node, *now == new_bytes ? new_cfg.Node : old_cfg.Node) << how;
            });
}

TEST_F(CrashSafety, NewWalletFile) {
  const auto path = home.path() / "wallet.json";
  EveryStep([&] { Clear(); },
            [&] { return CreateWallet(path, Key(), Pass("new passphrase")).has_value(); },
            [&](const std::string& how, bool ok) {
              auto now = Contents(path);
              if (ok) {
                ASSERT_TRUE(now.has_value()) << how;
              }
              if (now) {
                EXPECT_TRUE(OpensWith(path, "new passphrase")) << how << ": " << *now;
              }
            });
}

TEST_F(CrashSafety, ReencryptPlaintextWallet) {
  const auto path = home.path() / "wallet.json";
  const auto backup = home.path() / "wallet.json.plaintext-backup";
  EveryStep([&] { Clear(); test::WriteText(path, PlaintextFile()); },
            [&] { return Reencrypt(path, Key(), Pass("new passphrase"), /*plaintext=*/true).has_value(); },
            [&](const std::string& how, bool ok) {
              auto now = Contents(path);
              ASSERT_TRUE(now.has_value()) << how << ": the wallet file is gone";
              const bool old_file = *now == PlaintextFile();
              EXPECT_TRUE(old_file || OpensWith(path, "new passphrase")) << how << ": " << *now;
              // The plaintext copy is complete or absent, and present once the file changed.
              auto kept = Contents(backup);
              if (kept) {
                EXPECT_EQ(*kept, PlaintextFile()) << how;
              }
              if (!old_file) {
                EXPECT_TRUE(kept.has_value()) << how;
              }
              if (ok) {
                EXPECT_FALSE(old_file) << how;
              }
              // Whatever happened, running it again finishes the job.
              ASSERT_TRUE(Reencrypt(path, Key(), Pass("new passphrase"), old_file).has_value()) << how;
              EXPECT_TRUE(OpensWith(path, "new passphrase")) << how;
              EXPECT_EQ(Contents(backup), PlaintextFile()) << how;
            });
}

TEST_F(CrashSafety, ReencryptEncryptedWallet) {
  const auto path = home.path() / "wallet.json";
  std::string old_bytes;
  {
    ASSERT_TRUE(CreateWallet(path, Key(), Pass("old passphrase")).has_value());
    old_bytes = *Contents(path);
  }
  EveryStep([&] { Clear(); test::WriteText(path, old_bytes); },
            [&] { return Reencrypt(path, Key(), Pass("new passphrase"), /*plaintext=*/false).has_value(); },
            [&](const std::string& how, bool ok) {
              auto now = Contents(path);
              ASSERT_TRUE(now.has_value()) << how << ": the wallet file is gone";
              const bool old_file = *now == old_bytes;
              EXPECT_TRUE(old_file || OpensWith(path, "new passphrase")) << how << ": " << *now;
              if (ok) {
                EXPECT_FALSE(old_file) << how;
              }
              EXPECT_FALSE(std::filesystem::exists(home.path() / "wallet.json.plaintext-backup")) << how;
              // A leftover ".new" never blocks the next run.
              ASSERT_TRUE(Reencrypt(path, Key(), Pass("third passphrase"), false).has_value()) << how;
              EXPECT_TRUE(OpensWith(path, "third passphrase")) << how;
            });
}

TEST_F(CrashSafety, Backup) {
  const auto path = home.path() / "wallet.json";
  const auto target = home.path() / "copy.json";
  std::string bytes;
  {
    ASSERT_TRUE(CreateWallet(path, Key(), Pass("passphrase")).has_value());
    bytes = *Contents(path);
  }
  EveryStep([&] { Clear(); test::WriteText(path, bytes); },
            [&] { return Backup(path, target).has_value(); },
            [&](const std::string& how, bool ok) {
              EXPECT_EQ(Contents(path), bytes) << how;
              auto copy = Contents(target);
              if (ok) {
                ASSERT_TRUE(copy.has_value()) << how;
              }
              if (copy) {
                EXPECT_EQ(*copy, bytes) << how;
              }
              // Without a complete copy the backup can simply be made again.
              if (!copy) {
                EXPECT_TRUE(Backup(path, target).has_value()) << how;
              }
            });
}

TEST_F(CrashSafety, HistoryCache) {
  const auto path = cachePath("mainnet", kAddress);
  historyCache old_cache;
  old_cache.Version = kHistoryCacheVersion;
  old_cache.Network = "mainnet";
  old_cache.Address = kAddress;
  old_cache.Final = 10;
  old_cache.HasFinal = true;
  historyCache new_cache = old_cache;
  new_cache.Final = 20;
  new_cache.Entries.push_back({"mined", 15, 1700000000, std::string(64, 'c'), "", "", 5000000000, 0, "00ff", 0, false});
  std::string old_bytes, new_bytes;
  {
    ASSERT_TRUE(saveCache(path, new_cache).has_value());
    new_bytes = *Contents(path);
    ASSERT_TRUE(saveCache(path, old_cache).has_value());
    old_bytes = *Contents(path);
  }
  EveryStep([&] { Clear(); ASSERT_TRUE(saveCache(path, old_cache).has_value()); },
            [&] { return saveCache(path, new_cache).has_value(); },
            [&](const std::string& how, bool ok) {
              auto now = Contents(path);
              ASSERT_TRUE(now.has_value()) << how;
              EXPECT_TRUE(*now == old_bytes || *now == new_bytes) << how << ": " << *now;
              if (ok) {
                EXPECT_EQ(*now, new_bytes) << how;
              }
              auto loaded = loadCache(path);
              ASSERT_TRUE(loaded.has_value()) << how;
              EXPECT_EQ(loaded->Final, *now == new_bytes ? 20u : 10u) << how;
            });
}

}  // namespace
}  // namespace qel::winwallet
