#include "cli/unlock.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "cli/flags.h"
#include "cli/output.h"
#include "cli/prompts.h"
#include "cli/streams.h"
#include "platform/terminal.h"
#include "util/files.h"
#include "wallet/key_file.h"
#include "winwallet/config.h"
#include "winwallet/wallet_files.h"

namespace qel::cli {
namespace {

// Inspects the wallet file; a missing or unreadable one ends the command. missing is the
// message after "no wallet at <path>".
winwallet::WalletInfo inspectOrDie(const std::filesystem::path& path, std::string_view missing) {
  winwallet::WalletInfo info = winwallet::Inspect(path);
  if (!info.Exists) Die("no wallet at {}{}", path.string(), missing);
  if (!info.Error.empty()) Die("{}", info.Error);
  return info;
}

}  // namespace

std::filesystem::path walletPath() {
  if (!flags().key.empty()) return util::PathFromUtf8(flags().key);
  return winwallet::DefaultWalletPath();
}

core::PrivateKey unlock() {
  const std::filesystem::path path = walletPath();
  const winwallet::WalletInfo info = inspectOrDie(
      path, "\n  Make one with:  qel-wallet new\n  Or import a key: qel-wallet import <key-hex>");
  if (!info.Encrypted) {
    Err(fmt::format("Warning: {} has no passphrase. Anyone who reads that file can spend\n"
               "  your coins. Add one with: qel-wallet encrypt\n\n",
               path.string()));
    auto key = winwallet::Unlock(path, util::SecretBytes());
    if (!key) Die(key.error());
    return std::move(*key);
  }
  const std::string label =
      path.string() == winwallet::DefaultWalletPath().string() ? std::string("wallet.json") : path.string();
  const bool from_env = std::getenv("QEL_PASSPHRASE") != nullptr;
  // On a terminal, what is typed while the key is unlocked is neither shown nor kept for the
  // next prompt.
  std::optional<platform::QuietTerminal> quiet;
  if (!from_env) quiet.emplace(STDIN_FILENO);
  for (int attempt = 1;; ++attempt) {
    // scrypt's memory is made ready while the passphrase is typed.
    wallet::PrepareToUnlock(path);
    util::SecretBytes pass = readPass(fmt::format("Passphrase for {}: ", label));
    // Ctrl+C must restore the terminal from the moment the line is read: the watcher goes in
    // before anything is printed, so an interrupt right after "Unlocking..." finds it there.
    if (quiet) quiet->RestoreOnInterrupt();
    if (attempt == 1) Err("Unlocking...\n");
    auto key = winwallet::Unlock(path, std::move(pass));
    if (quiet) {
      quiet->StopRestoringOnInterrupt();
      quiet->Discard();
    }
    if (key) return std::move(*key);
    if (key.error().is(util::ErrorKind::WalletWrongPassphrase) && attempt < 3 && !from_env) {
      Err("Wrong passphrase, try again.\n");
      continue;
    }
    Die(key.error());
  }
}

winwallet::WalletInfo walletInfo() { return inspectOrDie(walletPath(), "\n  Make one with:  qel-wallet new"); }

std::string myAddress() { return walletInfo().Address; }

}  // namespace qel::cli
