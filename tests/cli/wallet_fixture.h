// Wallet files for command-line tests: a known key written as a cheap encrypted key file (a small
// scrypt cost, so each unlock by the binary takes milliseconds) or as a plaintext key file.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/private_key.h"
#include "support/process.h"
#include "wallet/keystore.h"

namespace qel::cli::test {

inline const std::string kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
inline const std::string kAddress = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23";
inline const std::string kPassphrase = "correct horse";

// Writes kKeyHex encrypted under the passphrase with n = 1024.
inline void WriteEncryptedWallet(const std::filesystem::path& path, const std::string& passphrase = kPassphrase) {
  auto key = core::PrivateKeyFromHex(kKeyHex);
  auto ks = wallet::EncryptWithCost(*key, util::SecretBytes::FromString(passphrase), {1024, 8, 1});
  qel::test::WriteText(path, wallet::EncodeKeystore(*ks));
}

// Options for RunWallet: piped standard input, and environment variables with optional input.
inline qel::test::ProcessOptions Input(std::string input) {
  qel::test::ProcessOptions options;
  options.input = std::move(input);
  return options;
}
inline qel::test::ProcessOptions Env(std::map<std::string, std::optional<std::string>> env,
                                     std::optional<std::string> input = std::nullopt) {
  qel::test::ProcessOptions options;
  options.env = std::move(env);
  options.input = std::move(input);
  return options;
}

inline void WritePlaintextWallet(const std::filesystem::path& path) {
  qel::test::WriteText(path, "{\"private_key\": \"" + kKeyHex + "\"}");
}

}  // namespace qel::cli::test
