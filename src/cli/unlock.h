// The wallet file a command works on, its address, and unlocking its key.
#pragma once

#include <filesystem>
#include <string>

#include "core/private_key.h"
#include "winwallet/wallet_files.h"

namespace qel::cli {

// The flag key when given, else DefaultWalletPath() ("wallet.json" in the data folder). The
// settings file's wallet entry is never used here.
std::filesystem::path walletPath();

// The wallet's key, asking for its passphrase up to three times ("Passphrase for %s: ").
// A missing or unreadable wallet file, a wrong passphrase at the third try (or at the first
// when QEL_PASSPHRASE is set) and other errors end through Die. A wallet without a passphrase
// is opened after a warning on standard error. The caller wipes the key (Zero) when done.
core::PrivateKey unlock();

// The description of the wallet file (Inspect). A missing or unreadable wallet file ends
// through Die ("no wallet at %s" with the hint to make one, or the file's error).
winwallet::WalletInfo walletInfo();

// The wallet's address ("0x" + 40 lower-case hex digits) without asking for a passphrase.
// A missing or unreadable wallet file ends through Die.
std::string myAddress();

}  // namespace qel::cli
