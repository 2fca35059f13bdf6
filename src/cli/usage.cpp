/*
 * Builds the help, version and unknown-command texts, mostly from one table of commands, so that
 * listing, per-command help and spelling suggestions stay in step. A word looked up for help goes
 * through findLine, which resolves aliases and yields a row or null; the row then supplies usage,
 * description and example. Placeholders in rows are filled as text is built, because the data
 * folder is looked up at run time. Apart from PrintUsage, the public functions return their text
 * and print nothing.
 */
#include "cli/usage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/flags.h"
#include "platform/system_texts.h"
#include "util/files.h"
#include "util/quote.h"
#include "winwallet/config.h"

namespace qel::cli {
namespace {

// One row of the help. An empty description stands for the system's own text, which withLabel puts
// in; the gui row relies on this.
struct UsageLine {
  std::string_view word;  // the command word that "help <word>" and "<word> -h" look up
  std::string_view command;
  std::string_view description;
  // A %s here becomes platform::StickFolderExample(), not the data folder label; the backup row
  // uses it.
  std::string_view example;
};

// "%s" in a description is the data folder label.
constexpr UsageLine kCommands[] = {
    {"gui", "qel-wallet", "", "qel-wallet gui -browser"},  // the description is the system's
    {"new", "qel-wallet new", "create a wallet (asks for a passphrase)", "qel-wallet new"},
    {"import", "qel-wallet import <key-hex | ->",
     "use a key you already have, e.g. from Qovra (- reads it from stdin, no word asks for it unseen; a key "
     "given as a word stays in the shell's history)",
     "qel-wallet import - < key.txt"},
    {"address", "qel-wallet address", "show where people send you QEL", "qel-wallet address -json"},
    {"qr", "qel-wallet qr [amount]", "show the address (or a payment request) as a QR code",
     "qel-wallet qr 12.5"},
    {"balance", "qel-wallet balance [address...]", "show a balance (default: this wallet)",
     "qel-wallet balance 0x2c7536e3605d9c16a7a3d7b1898e529396a65c23"},
    {"send", "qel-wallet send <address> <amount>",
     "send QEL, e.g. send 0xabc... 12.5  (amount \"all\" sends everything)",
     "qel-wallet send 0x2c7536e3605d9c16a7a3d7b1898e529396a65c23 12.5"},
    {"history", "qel-wallet history [-all]", "recent activity; -all scans the whole chain (cached)",
     "qel-wallet history -all"},
    {"export", "qel-wallet export", "print the private key (for backup)", "qel-wallet export"},
    {"backup", "qel-wallet backup <file-or-folder>", "copy the encrypted wallet file somewhere safe",
     "qel-wallet backup %s"},
    {"passwd", "qel-wallet passwd", "change the passphrase", "qel-wallet passwd"},
    {"encrypt", "qel-wallet encrypt", "add a passphrase to an unencrypted wallet", "qel-wallet encrypt"},
    {"node", "qel-wallet node [url]", "show or set the node this wallet uses",
     "qel-wallet node http://127.0.0.1:8545"},
    {"info", "qel-wallet info", "show what that node reports about the chain", "qel-wallet info"},
    {"mempool", "qel-wallet mempool", "show the transactions waiting at that node for a block",
     "qel-wallet mempool"},
    {"sign", "qel-wallet sign <address> <amount>", "sign without sending (offline machines)",
     "qel-wallet sign 0x2c7536e3605d9c16a7a3d7b1898e529396a65c23 12.5 -nonce 3 -out pay.hex"},
    {"decode", "qel-wallet decode <hex|@file>", "check a signed transaction without sending it",
     "qel-wallet decode @pay.hex"},
    {"broadcast", "qel-wallet broadcast <hex|@file>", "send a transaction signed elsewhere",
     "qel-wallet broadcast @pay.hex"},
    {"wallets", "qel-wallet wallets", "list wallet files in %s", "qel-wallet wallets"},
    {"help", "qel-wallet help [command]", "this text, or one command's usage with an example",
     "qel-wallet help send"},
};

// Kept out of kCommands, so findLine and UnknownCommandLine check it separately and UsageText
// writes its own line for it. Moved into the table, it would be listed twice.
constexpr UsageLine kVersionLine = {"version", "qel-wallet version", "show the version",
                                    "qel-wallet version"};

// Words that stand for another command's word.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"/?", "help"}, {"-h", "help"}, {"--help", "help"}, {"-version", "version"}, {"--version", "version"},
    {"browser", "gui"}};

// The graphical face is described by the system's own text (a window, or the browser).
std::string withLabel(std::string_view text, std::string_view label) {
  std::string out(text.empty() ? platform::GraphicalFaceSummary() : text);
  if (auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, label);
  return out;
}

const UsageLine* findLine(std::string_view word) {
  // Aliases match exactly, letter case included. The loop runs on after a match, which is harmless
  // while no target is itself an alias.
  for (const auto& [alias, target] : kAliases) {
    if (word == alias) word = target;
  }
  if (word == kVersionLine.word) return &kVersionLine;
  for (const UsageLine& line : kCommands) {
    if (line.word == word) return &line;
  }
  return nullptr;
}

void write(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

// One entry of the flag listing: name and type on the first line, the help on the next after
// four spaces and a tab; a one-letter flag without a type keeps its help on the same line.
std::string flagEntry(const FlagSpec& spec) {
  std::string entry = "  -" + std::string(spec.name);
  if (spec.type == FlagType::Text) entry += " string";
  if (spec.type == FlagType::Int) entry += " int";
  // Four characters are two spaces, the dash and a one-letter name; a longer name or a type moves
  // the help to its own line.
  entry += entry.size() <= 4 ? "\t" : "\n    \t";
  entry += spec.help;
  if (spec.type == FlagType::Int) {
    // Read from a freshly made Flags, so the help shows the built-in default even when this run
    // was given another value. A default of 0 is not mentioned.
    const std::int64_t def = Flags{}.*(spec.number);
    if (def != 0) entry += fmt::format(" (default {})", def);
  }
  return entry + "\n";
}

}  // namespace

std::string_view VersionText() { return QEL_VERSION_TEXT; }

// The data folder as this run finds it, with the user's folders written the system's short way.
std::string dataDirLabel() { return platform::FolderLabel(winwallet::DataDir()); }

std::string UsageText() {
  std::string text = fmt::format("qel-wallet {} -- the QEL wallet\n\n", VersionText());
  const std::string label = dataDirLabel();
  for (const UsageLine& line : kCommands) {
    // The longest command, the backup one, has 34 characters, so a width of 35 leaves one space
    // before the description. A command of 35 or more would touch it.
    text += fmt::format("  {:<35}{}\n", line.command, withLabel(line.description, label));
  }
  text += "  qel-wallet version\n";
  text += "\nEnvironment:\n";
  text += fmt::format("  {:<17}{}\n", "QEL_HOME", "the data folder (in use: " + label + ")");
  text += fmt::format("  {:<17}{}\n", "QEL_PASSPHRASE",
                      "answers every passphrase prompt, unseen (for scripts; even empty counts)");
  text += fmt::format("  {:<17}{}\n", "QEL_NETWORK", "the network for this run, over the settings file");
  text += "\nFlags (they may come before or after the command):\n";
  for (const FlagSpec& spec : FlagTable()) {
    std::string entry = flagEntry(spec);
    // The default wallet's path, with the system's own separator.
    constexpr std::string_view kDefaultWallet = "%s/wallet.json";
    // Must come before the plain %s replacement below, which would use up the placeholder and
    // leave the forward slash of "/wallet.json" in place on every system.
    if (auto at = entry.find(kDefaultWallet); at != std::string::npos) {
      entry.replace(at, kDefaultWallet.size(), (util::PathFromUtf8(label) / "wallet.json").string());
    }
    if (auto at = entry.find("%s"); at != std::string::npos) entry.replace(at, 2, label);
    text += entry;
  }
  return text;
}

void PrintUsage(std::FILE* stream) { write(stream, UsageText()); }

// Uses the same lookup as CommandUsageText, so a word accepted here gets a non-empty text there.
bool IsCommandWord(std::string_view word) { return findLine(word) != nullptr; }

std::string CommandUsageText(std::string_view word) {
  const UsageLine* line = findLine(word);
  if (line == nullptr) return {};
  // Compared after alias lookup, so "-h" and "--help" also give the whole text.
  if (line->word == "help") return UsageText();
  std::string text = fmt::format("usage: {}\n  {}\n\nExample:\n  {}\n", line->command,
                                 withLabel(line->description, dataDirLabel()),
                                 withLabel(line->example, platform::StickFolderExample()));
  if (line->word == "gui") text += platform::GraphicalFaceHelp();
  return text + "\nFlags and the other commands: qel-wallet help\n";
}

namespace {

// Edit distance (insertions, deletions, substitutions and swaps of two neighbours), ignoring
// letter case: "sned" is one step from "send".
std::size_t distance(std::string_view a, std::string_view b) {
  // std::tolower needs a value in unsigned char's range; a plain char may be negative for bytes
  // outside ASCII, which would be undefined behaviour.
  const auto low = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  // d[i][j] is the cost of turning the first i bytes of a into the first j bytes of b. The extra
  // row and column stand for an empty prefix, whose cost is the other prefix's length.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = low(a[i - 1]) == low(b[j - 1]);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same ? 0 : 1)});
      // For "sned" and "send" this applies at i = 3, j = 3 and gives d[1][1] + 1 = 1. Without it
      // the two would be 2 apart, over the limit UnknownCommandLine sets for a four-letter word.
      if (i > 1 && j > 1 && low(a[i - 1]) == low(b[j - 2]) && low(a[i - 2]) == low(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string UnknownCommandLine(std::string_view word) {
  std::string line = "Unknown command " + util::Quoted(word) + ".";
  // A short word needs a closer match, so that "-" or "x" suggests nothing.
  const std::size_t allowed = word.size() >= 5 ? 2 : 1;
  std::string_view best;
  // One past the limit, so the strict comparison in consider accepts distances up to allowed, and
  // on a tie the earlier candidate stays.
  std::size_t best_distance = allowed + 1;
  const auto consider = [&](std::string_view candidate) {
    const std::size_t d = distance(word, candidate);
    // The distance must also be below the word's length, otherwise "q" would match "qr" by adding
    // a letter. An empty word never passes either.
    if (d < best_distance && d < word.size()) best = candidate, best_distance = d;
  };
  for (const UsageLine& candidate : kCommands) {
    if (candidate.word != "gui") consider(candidate.word);
  }
  consider(kVersionLine.word);
  if (!best.empty()) return line + " Did you mean " + util::Quoted(best) + "?\n";
  return line + " Run \"qel-wallet help\" for the list of commands.\n";
}

std::string VersionLine() { return fmt::format("QELcoinWallet {} {}\n", platform::SystemName(), VersionText()); }

}  // namespace qel::cli
