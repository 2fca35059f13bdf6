/*
 * Carries out the commands that work on the wallet file, each returning 0 when done and ending
 * through Die when a step it checks fails. New and imported keys both end in saveNew, which checks
 * the path, takes a passphrase, writes the file and wipes the key. The passwd and encrypt commands
 * share changePassphrase, which holds the wallet's lock while it replaces the file. Results leave
 * through Out or PrintJSON, prompts and progress through Err.
 */
#include "cli/wallet_commands.h"

#include <fmt/format.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "cli/flags.h"
#include "cli/output.h"
#include "cli/stdin_reader.h"
#include "cli/streams.h"
#include "cli/terminal.h"
#include "core/private_key.h"
#include "platform/system_texts.h"
#include "platform/terminal.h"
#include "util/files.h"
#include "util/quote.h"
#include "util/secret.h"
#include "winwallet/amount.h"
#include "winwallet/config.h"
#include "winwallet/link.h"
#include "winwallet/qr.h"
#include "winwallet/wallet_files.h"

namespace qel::cli {
namespace {

// Ends the command with the error after wiping the key, which Die's quick exit would not.
[[noreturn]] void dieWiping(core::PrivateKey& key, const util::Error& error) {
  key.Zero();
  Die(error);
}

// The plain-text form shared by saveNew and AddressCommand; with the JSON flag both print a record
// instead and return before reaching it.
void showAddress(std::string_view address) {
  Out(fmt::format("Your QEL address\n  {}\n", util::Visible(address)));
  Out("\nThis is the address to give people, and the one to mine with.\n");
  Out("Copy and paste it rather than typing it: addresses have no checksum.\n");
}

// Saves a new key as a new encrypted wallet at the wallet path; the key is wiped at the end.
int saveNew(core::PrivateKey key) {
  const std::filesystem::path path = walletPath();
  // Anything at all at the path (a file, a folder, even a dangling link) may be someone's
  // wallet: refuse before asking for a passphrase.
  if (auto target = winwallet::WalletTarget(path); !target) {
    key.Zero();
    Die(target.error());
  }
  std::error_code ec;
  // symlink_status looks at the link itself. Following it would report a dangling link as
  // not_found, and the check below would let it pass.
  const auto type = std::filesystem::symlink_status(path, ec).type();
  if (!ec && type != std::filesystem::file_type::not_found) {
    key.Zero();
    Die("{} already exists -- move it somewhere safe first, it may hold coins", path.string());
  }
  util::SecretBytes pass = newPass();
  Err("Encrypting (this takes a second or two)...\n");
  if (auto ok = winwallet::CreateWallet(path, key, std::move(pass)); !ok) dieWiping(key, ok.error());
  // Must come before Zero: a null key has no public key, and EthAddress would then return the
  // all-zero address.
  const std::string address = key.EthAddress().String();
  key.Zero();
  if (flags().json) {
    util::Json record = util::Json::object();
    record["address"] = address;
    record["path"] = path.string();
    PrintJSON(record);
    return 0;
  }
  Out(fmt::format("Wallet saved to {}\n\n", path.string()));
  showAddress(address);
  Out(fmt::format(
      "\nBack up {} now, somewhere other than this computer\n"
      "(qel-wallet backup {} copies it to a USB stick).\n"
      "If you lose that file, or forget the passphrase, the coins are gone: there is\n"
      "no company, no reset and no recovery.\n",
      path.string(), platform::StickFolderHint()));
  return 0;
}

// passwd and encrypt: one procedure; encrypt leaves an encrypted wallet alone.
int changePassphrase(bool only_if_plain) {
  const std::filesystem::path path = walletPath();
  // From the unlock to the replaced file: another passwd in between would be undone unseen.
  auto lock = winwallet::LockWallet(path);
  if (!lock) Die(lock.error());
  // Read under the lock and before Reencrypt, because it describes the old file: it decides the
  // early return, the last argument of Reencrypt and the closing message.
  const bool encrypted = winwallet::Inspect(path).Encrypted;
  // Only encrypt stops here; passwd on a wallet without a passphrase goes on and gives it one.
  if (only_if_plain && encrypted) {
    Out("That wallet already has a passphrase. To change it: qel-wallet passwd\n");
    return 0;
  }
  core::PrivateKey key = unlock();
  Err("Now the new passphrase.\n");
  util::SecretBytes pass = newPass();
  Err("Encrypting...\n");
  if (auto ok = winwallet::Reencrypt(path, key, std::move(pass), !encrypted); !ok) dieWiping(key, ok.error());
  key.Zero();
  // Through a link, the file changed is the one it leads to: say which.
  const std::filesystem::path target = winwallet::WalletTarget(path).value_or(path);
  // If a.key links to b.key, this reads "b.key (the file a.key links to)"; without a link it is
  // just the path.
  const std::string shown =
      target == path ? path.string() : fmt::format("{} (the file {} links to)", target.string(), path.string());
  if (encrypted) {
    Out(fmt::format("Passphrase changed for {}\nBackups you made earlier still open with the OLD passphrase.\n",
                    util::Visible(shown)));
  } else {
    Out(fmt::format("Encrypted {}\n\nThe old unencrypted file is now {}.plaintext-backup.\n"
                    "Check you can unlock the new one (qel-wallet export), then delete that backup.\n",
                    util::Visible(shown), util::Visible(target.string())));
  }
  return 0;
}

}  // namespace

int NewCommand(std::span<const std::string>) {
  // The key cannot be copied, only moved, so saveNew becomes its owner and is the one to wipe it.
  auto key = core::NewPrivateKey();
  if (!key) Die(key.error());
  return saveNew(std::move(*key));
}

namespace {

// The key text from standard input (the word "-") or, with no word at a terminal, typed without
// echo; the line end and surrounding blanks are not part of it.
util::SecretBytes readKeyText(bool from_stdin) {
  util::SecretBytes line;
  if (from_stdin) {
    // A last line without a line end still counts: only a failed read that also left nothing ends
    // the command. An empty line passes here and is refused later by PrivateKeyFromHex for its
    // length.
    if (!Stdin().ReadLine(line) && line.empty()) Die("no key given (stdin closed)");
  } else {
    Err("Private key (hex, not shown): ");
    auto typed = platform::ReadPasswordNoEcho(STDIN_FILENO);
    // With echo off the user's Enter does not show, so the line is ended here, before a failure is
    // reported too.
    Err("\n");
    if (!typed) Die(typed.error());
    line = std::move(*typed);
  }
  // Trims by moving two indexes, so no second copy of the key text is made on the way. For two
  // blanks, "ab", CR and LF, size 6, begin stops at 2 and end at 4. A line of blanks alone leaves
  // begin equal to end and gives an empty key.
  std::size_t begin = 0, end = line.size();
  const auto blank = [](std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (begin < end && blank(line.data()[begin])) ++begin;
  while (end > begin && blank(line.data()[end - 1])) --end;
  // Taken before the wipe, since the span points into the buffer of line.
  util::SecretBytes key(line.span().subspan(begin, end - begin));
  line.wipe();
  return key;
}

}  // namespace

int ImportCommand(std::span<const std::string> args) {
  const bool at_terminal = platform::IsTerminal(STDIN_FILENO);
  // Having no word is accepted only at a terminal, where the key can be typed; piped input has to
  // be asked for with "-".
  if (args.size() > 1 || (args.empty() && !at_terminal)) {
    Die("usage: qel-wallet import <private-key-hex | ->  (- reads the key from standard input)");
  }
  if (!args.empty() && args[0] != "-") {
    auto key = core::PrivateKeyFromHex(args[0]);
    if (!key) Die(key.error());
    return saveNew(std::move(*key));
  }
  // Here args is either empty or holds just "-", so a word present means standard input.
  util::SecretBytes text = readKeyText(!args.empty());
  auto key = core::PrivateKeyFromHex(text.view());
  // Wiped before the result is checked, because Die would end the command with the text still in
  // memory.
  text.wipe();
  if (!key) Die(key.error());
  return saveNew(std::move(*key));
}

int AddressCommand(std::span<const std::string>) {
  const winwallet::WalletInfo info = walletInfo();
  if (flags().json) {
    PrintJSON(util::Json(info));
    return 0;
  }
  showAddress(info.Address);
  if (!info.Encrypted) Err("\nWarning: this wallet has no passphrase. Add one with: qel-wallet encrypt\n");
  return 0;
}

int QRCommand(std::span<const std::string> args) {
  std::string text = myAddress();
  if (!args.empty()) {
    // The amount is parsed only to refuse a bad one; the link carries the text as it was typed.
    // Without an amount the code holds the bare address.
    if (auto amount = winwallet::ParseAmount(args[0]); !amount) Die(amount.error());
    text = winwallet::Link{.Address = text, .Amount = args[0], .Label = ""}.String();
  }
  auto drawing = winwallet::QRTerminal(text);
  if (!drawing) Die(drawing.error());
  Out(*drawing);
  Out(text + "\n");
  return 0;
}

int ExportCommand(std::span<const std::string>) {
  Err("This prints your private key. Anyone who sees it owns your coins.\n");
  Err("Prefer `qel-wallet backup` (the encrypted file) unless you need the raw key.\n");
  // Asked before unlock, so declining needs no passphrase; it counts as a normal end, not a
  // failure.
  if (!confirm("Print it?")) return 0;
  core::PrivateKey key = unlock();
  std::string hex = key.Hex();
  key.Zero();
  hex += '\n';
  Out(hex);
  std::fflush(stdout);
  // A std::string does not clear its memory when freed, so the digits are overwritten by hand,
  // after the flush has pushed the line out.
  util::Wipe(hex.data(), hex.size());
  return 0;
}

int BackupCommand(std::span<const std::string> args) {
  if (args.size() != 1) {
    Die("usage: qel-wallet backup <file-or-folder>   e.g. qel-wallet backup {}", platform::StickFolderHint());
  }
  auto made = winwallet::Backup(walletPath(), util::PathFromUtf8(args[0]));
  if (!made) Die(made.error());
  // Prints the path that Backup returned, not the argument, which may have named only a folder.
  Out(fmt::format("Copied the encrypted wallet to {}\n"
                  "It still needs your passphrase to open, so keep the passphrase somewhere separate.\n",
                  util::Visible(made->string())));
  return 0;
}

int PasswdCommand(std::span<const std::string>) { return changePassphrase(false); }

int EncryptCommand(std::span<const std::string>) { return changePassphrase(true); }

int WalletsCommand(std::span<const std::string>) {
  const std::vector<winwallet::WalletInfo> list = winwallet::ListWallets();
  if (flags().json) {
    // An empty list is printed as null, not as an empty array, so readers of the JSON must accept
    // both null and an array.
    PrintJSON(list.empty() ? util::Json(nullptr) : util::Json(list));
    return 0;
  }
  if (list.empty()) {
    Out(fmt::format("No wallet files in {}\n", winwallet::DataDir().string()));
    return 0;
  }
  for (const auto& w : list) {
    Out(fmt::format("{}  {}  ({})\n", util::Visible(w.Address), util::Visible(w.Path), w.Encrypted ? "encrypted" : "NO PASSPHRASE"));
  }
  return 0;
}

}  // namespace qel::cli
