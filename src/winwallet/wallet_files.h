// Wallet files: unlocking, creating, re-encrypting, backing up, describing and listing the key
// files that hold the user's coins. Nothing here ever overwrites a key file it did not verify.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/private_key.h"
#include "util/error.h"
#include "util/files.h"
#include "util/json.h"
#include "util/secret.h"

namespace qel::winwallet {

// Shortest passphrase accepted for a new or re-encrypted wallet, in bytes.
inline constexpr std::size_t kMinPassphraseBytes = 8;
// Longest passphrase taken; far beyond any typed or generated one.
inline constexpr std::size_t kMaxPassphraseBytes = 65536;

// "wrong passphrase, or the wallet file is damaged", kind WalletWrongPassphrase; Unlock
// returns it in place of the key store's own wrong-passphrase error.
util::Error ErrWrongPassphrase();

struct WalletInfo {
  std::string Path;       // "path", as passed in
  bool Exists = false;    // "exists"
  std::string Address;    // "address", left out when empty
  bool Encrypted = false; // "encrypted"
  std::string Error;      // "error", left out when empty
  bool operator==(const WalletInfo&) const = default;
};
void to_json(util::Json& out, const WalletInfo& info);

// The key of the wallet file. A plaintext key file opens with any passphrase. The passphrase
// is wiped before returning, on every path.
util::Result<core::PrivateKey> Unlock(const std::filesystem::path& path, util::SecretBytes passphrase);

// Encrypts the key into a new file at path (never replacing one). The key stays the caller's;
// the passphrase is wiped before returning.
util::Status CreateWallet(const std::filesystem::path& path, const core::PrivateKey& key, util::SecretBytes passphrase);

// Encrypts the key under a new passphrase into a new file next to the wallet (path + "." +
// random + ".new"), reads it back, and only then replaces the wallet with it. When path is a
// link, the file it leads to is the one replaced, in its own folder (see WalletTarget). A
// plaintext file is kept as <wallet> + ".plaintext-backup". Files that interrupted runs left
// behind are removed. The caller holds the wallet's lock (LockWallet). The passphrase is wiped
// before returning.
util::Status Reencrypt(const std::filesystem::path& path, const core::PrivateKey& key, util::SecretBytes passphrase,
                       bool plaintext);

// Copies the wallet file byte for byte to destination, or into it when it is a folder (named
// by BackupName, or with "-2", "-3" ... before ".json" when that name is taken). Never
// overwrites: a file name that is taken is "<target> already exists". A missing folder is "the
// folder <folder> does not exist". Returns the file made.
inline constexpr int kMaxBackupsADay = 99;
util::Result<std::filesystem::path> Backup(const std::filesystem::path& source,
                                           const std::filesystem::path& destination);

// "qel-wallet-<first 8 hex digits of the address>-<local date YYYY-MM-DD>.json".
std::string BackupName(const std::filesystem::path& path);

// The file that holds the wallet at path: path itself, or the file a link there leads to
// (every link followed). Fails with "%s is a link to %s, which does not exist" for a dangling
// link.
util::Result<std::filesystem::path> WalletTarget(const std::filesystem::path& path);

// The lock taken around every read-modify-write of the wallet at path (the file it leads to).
util::Result<util::FileLock> LockWallet(const std::filesystem::path& path);

// Describes a wallet file without unlocking it. A dangling link exists, with WalletTarget's
// error.
WalletInfo Inspect(const std::filesystem::path& path);

// The key files in the data folder ("*.json" but the settings file), sorted by name.
std::vector<WalletInfo> ListWallets();

}  // namespace qel::winwallet
