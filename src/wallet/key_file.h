// Key files on disk: loading with passphrase retries, reading the address without a
// passphrase, and saving a new file without ever replacing an existing one. Besides the
// encrypted record this reads the older plaintext key file ({"private_key": "<hex>"}).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "core/private_key.h"
#include "util/error.h"
#include "util/secret.h"
#include "wallet/keystore.h"

namespace qel::wallet {

// Key files are a few hundred bytes; anything past this is refused when read.
inline constexpr std::size_t kMaxKeyFileBytes = 16u << 20;

// Gives the passphrase for the prompt, or an error that ends the load at once.
using AskFunc = std::function<util::Result<util::SecretBytes>(const std::string& prompt)>;

struct LoadedKey {
  core::PrivateKey Key;
  bool Plaintext = false;  // the file was a plaintext key file
};

// Reads a key file. A plaintext file gives its key without asking. An encrypted file is tried
// with up to three passphrases from ask ("Passphrase for <file name>: "); after a wrong one
// "Wrong passphrase, try again." goes to standard error. Each passphrase is wiped after its try.
util::Result<LoadedKey> Load(const std::filesystem::path& path, const AskFunc& ask);

struct KeyFileAddress {
  std::string Address;     // "0x" + 40 lower-case digits (as stored, for an encrypted file)
  bool Encrypted = false;  // false for a plaintext key file
};

// The address of a key file without any passphrase.
util::Result<KeyFileAddress> AddressOf(const std::filesystem::path& path);

// Before asking for the passphrase of the key file at path: starts supplying the memory its
// scrypt cost will need (PrepareToDerive), so the unlock after the passphrase is typed does not
// wait for it. Silent: a file that cannot be read or used is reported by the unlock itself.
void PrepareToUnlock(const std::filesystem::path& path);

// Writes a new key file (folders 0700, file 0600, synced to disk). Refuses when anything is
// at the path: "<path> already exists -- move it somewhere safe first, it may hold coins".
util::Status Save(const std::filesystem::path& path, const Keystore& ks);

// The package's wiping convention for byte buffers.
inline void zero(std::span<std::uint8_t> bytes) { util::Wipe(bytes); }

}  // namespace qel::wallet
