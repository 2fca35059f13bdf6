#include "cli/entry.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/dispatch.h"
#include "cli/flags.h"
#include "cli/output.h"
#include "cli/usage.h"
#include "platform/console.h"
#include "util/secret.h"

namespace qel::cli {
namespace {

GraphicalFace g_graphical_face = nullptr;
std::string g_start_link;

int startGraphicalFace(bool keep_console) {
  if (g_graphical_face == nullptr) {
    Die("the graphical wallet is not part of this build yet; run \"qel-wallet help\" for the "
        "commands");
  }
  if (!keep_console) platform::detachConsoleIfOwned();
  return g_graphical_face(keep_console);
}

}  // namespace

void SetGraphicalFace(GraphicalFace face) { g_graphical_face = face; }
const std::string& StartLink() { return g_start_link; }

bool IsPaymentLinkWord(std::string_view word) {
  constexpr std::string_view kScheme = "qel:";
  if (word.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if ((word[i] | 0x20) != kScheme[i]) return false;
  }
  return true;
}

int Main(int argc, char** argv) {
  // The process holds passphrases and keys: no core file, no debugger of the same user.
  util::KeepOutOfCoreDumps();
  platform::PrepareStandardStreams();
  const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  ParsedArgs parsed = ParseArgs(args);
  switch (parsed.outcome) {
    case ParseOutcome::Help:
      // "send -h" explains send; "-h" alone, or after "help", shows the whole usage.
      if (parsed.words.empty()) {
        PrintUsage(stdout);
        return 0;
      }
      return ShowCommandUsage(parsed.words.front());
    case ParseOutcome::Error: {
      const std::string line = parsed.error + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      PrintUsage(stderr);
      return 2;
    }
    case ParseOutcome::Ok:
      break;
  }
  // "browser" is the graphical face in the browser, as "gui -browser" is; so is "gui browser".
  std::vector<std::string>& words = parsed.words;
  if (!words.empty() && words.front() == "browser") words = {"gui", "browser"};
  if (words.size() == 2 && words.front() == "gui" && words[1] == "browser") {
    parsed.flags.browser = true;
    words.pop_back();
  }
  SetFlags(parsed.flags);
  if (words.empty()) return startGraphicalFace(false);
  // "gui" keeps the console; any further words (but "browser", above) are ignored.
  if (words.front() == "gui") return startGraphicalFace(true);
  // A payment link opens the wallet on the send page, filled from the link; sending still takes
  // the review and the passphrase.
  if (parsed.words.size() == 1 && IsPaymentLinkWord(parsed.words.front())) {
    g_start_link = parsed.words.front();
    return startGraphicalFace(false);
  }
  return runCLI(words);
}

}  // namespace qel::cli
