#include "cli/usage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "cli/flags.h"
#include "platform/paths.h"
#include "winwallet/config.h"

namespace qel::cli {
namespace {

struct UsageLine {
  std::string_view command;
  std::string_view description;
};

// "%s" in the last description is the data folder label.
constexpr UsageLine kCommands[] = {
    {"qel-wallet", "open the wallet window (same as: gui)"},
    {"qel-wallet new", "create a wallet (asks for a passphrase)"},
    {"qel-wallet import <key-hex | ->",
     "use a key you already have, e.g. from Qovra (- reads it from stdin, no word asks for it unseen; a key "
     "given as a word stays in the shell's history)"},
    {"qel-wallet address", "show where people send you QEL"},
    {"qel-wallet qr [amount]", "show the address (or a payment request) as a QR code"},
    {"qel-wallet balance [address...]", "show a balance (default: this wallet)"},
    {"qel-wallet send <address> <amount>",
     "send QEL, e.g. send 0xabc... 12.5  (amount \"all\" sends everything)"},
    {"qel-wallet history [-all]", "recent activity; -all scans the whole chain (cached)"},
    {"qel-wallet export", "print the private key (for backup)"},
    {"qel-wallet backup <file-or-folder>", "copy the encrypted wallet file somewhere safe"},
    {"qel-wallet passwd", "change the passphrase"},
    {"qel-wallet encrypt", "add a passphrase to an unencrypted wallet"},
    {"qel-wallet node [url]", "show or set the node this wallet uses"},
    {"qel-wallet info", "show what that node reports about the chain"},
    {"qel-wallet sign <address> <amount>", "sign without sending (offline machines)"},
    {"qel-wallet decode <hex|@file>", "check a signed transaction without sending it"},
    {"qel-wallet broadcast <hex|@file>", "send a transaction signed elsewhere"},
    {"qel-wallet wallets", "list wallet files in %s"},
};

// One entry of the flag listing: name and type on the first line, the help on the next after
// four spaces and a tab; a one-letter flag without a type keeps its help on the same line.
std::string flagEntry(const FlagSpec& spec) {
  std::string entry = "  -" + std::string(spec.name);
  if (spec.type == FlagType::Text) entry += " string";
  if (spec.type == FlagType::Int) entry += " int";
  entry += entry.size() <= 4 ? "\t" : "\n    \t";
  entry += spec.help;
  if (spec.type == FlagType::Int) {
    const std::int64_t def = Flags{}.*(spec.number);
    if (def != 0) entry += fmt::format(" (default {})", def);
  }
  return entry + "\n";
}

}  // namespace

std::string_view VersionText() { return QEL_VERSION_TEXT; }

// The data folder as this run finds it, with the home folder written as "~".
std::string dataDirLabel() {
  const std::string dir = winwallet::DataDir().string();
  if (auto home = platform::HomeDir()) {
    const std::string prefix = home->string();
    if (!prefix.empty() && prefix != "/" && dir.starts_with(prefix) &&
        (dir.size() == prefix.size() || dir[prefix.size()] == '/')) {
      return "~" + dir.substr(prefix.size());
    }
  }
  return dir;
}

std::string UsageText() {
  std::string text = fmt::format("qel-wallet {} -- the QEL wallet\n\n", VersionText());
  const std::string label = dataDirLabel();
  for (const UsageLine& line : kCommands) {
    std::string description(line.description);
    if (auto at = description.find("%s"); at != std::string::npos) {
      description.replace(at, 2, label);
    }
    text += fmt::format("  {:<35}{}\n", line.command, description);
  }
  text += "  qel-wallet version\n";
  text += "\nFlags (they may come before or after the command):\n";
  for (const FlagSpec& spec : FlagTable()) {
    std::string entry = flagEntry(spec);
    if (auto at = entry.find("%s"); at != std::string::npos) entry.replace(at, 2, label);
    text += entry;
  }
  return text;
}

void PrintUsage() {
  const std::string text = UsageText();
  std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string VersionLine() { return fmt::format("QELcoinWallet Linux {}\n", VersionText()); }

}  // namespace qel::cli
