// Commands on the wallet file itself: make one, import a key, show the address (also as a QR
// code), print the key, back the file up, change or add its passphrase, and list wallet files.
// None of them talks to a node.
#pragma once

#include <span>
#include <string>

namespace qel::cli {

int NewCommand(std::span<const std::string> args);
int ImportCommand(std::span<const std::string> args);      // exactly one: key hex
int AddressCommand(std::span<const std::string> args);
int QRCommand(std::span<const std::string> args);          // optional amount
int ExportCommand(std::span<const std::string> args);
int BackupCommand(std::span<const std::string> args);      // exactly one: file or folder
int PasswdCommand(std::span<const std::string> args);
int EncryptCommand(std::span<const std::string> args);
int WalletsCommand(std::span<const std::string> args);

}  // namespace qel::cli
