// The command table. To add a command, declare its handler in its group's header
// (int Name(std::span<const std::string> args)) and add one line here.
#include <cstdio>

#include "cli/commands.h"
#include "cli/dispatch.h"
#include "cli/history_command.h"
#include "cli/node_commands.h"
#include "cli/send_commands.h"
#include "cli/wallet_commands.h"
#include "cli/usage.h"

namespace qel::cli {

// Arguments after the first are ignored. The status comes from ShowCommandUsage, so "help" with an
// unknown word ends with 2.
int HelpCommand(std::span<const std::string> args) {
  if (args.empty()) {
    PrintUsage(stdout);
    return 0;
  }
  return ShowCommandUsage(args.front());
}

int ShowCommandUsage(std::string_view word) {
  // CommandUsageText is asked only about words that pass this check; the others end with the same
  // line and status as in runCLI.
  if (!IsCommandWord(word)) {
    const std::string line = UnknownCommandLine(word);
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 2;
  }
  const std::string text = CommandUsageText(word);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int VersionCommand(std::span<const std::string>) {
  const std::string line = VersionLine();
  std::fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}

// runCLI compares words exactly, so each spelling needs its own row. "gui" and "browser" have none
// because Main handles them before the dispatch. The flag parser takes "-h" as a flag, so that row
// is reached only after "--", as in "-- -h".
std::span<const Command> CommandTable() {
  // Static storage keeps the array alive after the return, since the span only points at it.
  static constexpr Command kCommands[] = {
      {"help", HelpCommand},
      {"/?", HelpCommand},
      {"-h", HelpCommand},
      {"--help", HelpCommand},
      {"version", VersionCommand},
      {"-version", VersionCommand},
      {"--version", VersionCommand},
      {"new", NewCommand},
      {"import", ImportCommand},
      {"address", AddressCommand},
      {"qr", QRCommand},
      {"export", ExportCommand},
      {"backup", BackupCommand},
      {"passwd", PasswdCommand},
      {"encrypt", EncryptCommand},
      {"wallets", WalletsCommand},
      {"node", NodeCommand},
      {"info", InfoCommand},
      {"balance", BalanceCommand},
      {"mempool", MempoolCommand},
      {"send", SendCommand},
      {"sign", SignCommand},
      {"decode", DecodeCommand},
      {"broadcast", BroadcastCommand},
      {"history", HistoryCommand},
  };
  return kCommands;
}

}  // namespace qel::cli
