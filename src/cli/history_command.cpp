/*
 * Turns one address into an activity record and writes it as rows or as JSON. HistoryCommand
 * settles the address, then asks winwallet::Recent for the short window or, with the flag all,
 * winwallet::FullHistory for the whole chain. Both branches fill the same activity variable, so
 * the output code at the end is shared. Scan progress and scan notes go to standard error, apart
 * from the result.
 */
#include "cli/history_command.h"

#include <fmt/format.h>

#include <unistd.h>

#include <chrono>

#include "cli/flags.h"
#include "cli/history_text.h"
#include "cli/output.h"
#include "platform/terminal.h"
#include "cli/streams.h"
#include "cli/terminal.h"
#include "core/address.h"
#include "util/quote.h"
#include "winwallet/history.h"

namespace qel::cli {
namespace {

// How often a scan whose standard error is not a terminal notes its progress.
constexpr auto kLogProgressEvery = std::chrono::seconds(5);

}  // namespace
void printHistory(const winwallet::Activity& activity) { Out(historyText(activity)); }

int HistoryCommand(std::span<const std::string> args) {
  const winwallet::Config cfg = config();
  std::string address;
  if (args.empty()) {
    address = myAddress();
  } else {
    auto parsed = core::ParseAddress(args[0]);
    if (!parsed) Die(parsed.error());
    // The lookup uses the parsed address's String() form, not the text as typed.
    address = parsed->String();
  }
  auto node = client(cfg);
  const bool json = flags().json;

  winwallet::Activity activity;
  if (!flags().all) {
    auto recent = winwallet::Recent(ctx(), *node, address, winwallet::kRecentCount);
    if (!recent) Die(recent.error());
    activity = std::move(*recent);
  } else {
    const auto started = std::chrono::steady_clock::now();
    winwallet::Progress progress;
    // On a terminal the progress line is written over itself; into a log file, one line now and
    // then is enough.
    const bool terminal = platform::IsTerminal(STDERR_FILENO);
    if (!json && terminal) {
      progress = [](std::uint64_t done, std::uint64_t total) {
        Err(fmt::format("\rScanning blocks: {} / {}", done, total));
      };
    } else if (!json) {
      // next begins at the scan's start, so the first call prints at once. With calls at 0, 3 and
      // 6 seconds, the first prints and sets next to 5, the second returns, and the third prints
      // and sets next to 11.
      progress = [next = started](std::uint64_t done, std::uint64_t total) mutable {
        const auto now = std::chrono::steady_clock::now();
        if (now < next) return;
        next = now + kLogProgressEvery;
        Err(fmt::format("Scanning blocks: {} / {}\n", done, total));
      };
    }
    winwallet::HistoryResult scan = winwallet::FullHistory(ctx(), *node, cfg.Network, address, progress);
    if (!json) {
      // Sixty spaces between two carriage returns blank the progress line and leave the cursor at
      // its start.
      if (terminal) Err(fmt::format("\r{:60}\r", ""));
      if (!scan.error) {
        Err(fmt::format("Scanned the whole chain to block {} in {} (cached for next time).\n\n",
                             scan.activity->Tip, durationText(std::chrono::steady_clock::now() - started)));
      }
    }
    if (scan.error && scan.activity) {
      Err(fmt::format("Scan incomplete ({}); showing what was read. Run it again to continue.\n\n",
                           util::Visible(ErrorText(*scan.error))));
      // Cleared so that the partial activity passes the check below; an error without any activity
      // still ends there.
      scan.error.reset();
    }
    if (scan.error) Die(*scan.error);
    activity = std::move(*scan.activity);
  }

  if (json) {
    PrintJSON(util::Json{{"activity", activity}, {"totals", winwallet::Sum(activity.Entries)}});
    return 0;
  }
  printHistory(activity);
  if (!flags().all && !activity.Complete) {
    Out("\nThat covers the last 200 blocks. For everything: qel-wallet history -all\n");
  }
  return 0;
}

}  // namespace qel::cli
