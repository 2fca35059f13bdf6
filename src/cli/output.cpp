#include "cli/output.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cli/wait_notice.h"
#include "platform/terminal.h"
#include "util/context.h"
#include "util/quote.h"

namespace qel::cli {

void Die(std::string_view message) {
  std::string line = "Error: ";
  // Errors carry outside text (a node's message, a file name): nothing in them may drive the
  // terminal. Line ends are the messages' own.
  line += util::Visible(message, /*keep_line_ends=*/true);
  line += '\n';
  ClearWaitNotice();
  std::cout.flush();
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // A terminal held quiet during an unlock gets its echo back.
  platform::RestoreQuietTerminal();
  // Quick exit: a command may have watcher threads running, and static destructors must not
  // race them. Everything worth keeping was flushed above.
  std::_Exit(1);
}

std::string ErrorText(const util::Error& error) {
  std::string text = error.message();
  if (!error.is(util::ErrorKind::Cancelled)) return text;
  // The person pressed Ctrl+C: say so in words, wherever the cancellation stands in the text.
  const std::string library = util::CancelledError().message();
  for (auto at = text.find(library); at != std::string::npos; at = text.find(library, at)) {
    text.replace(at, library.size(), "cancelled");
  }
  return text;
}

void Die(const util::Error& error) {
  // A call that Ctrl+C ended says only that; it is the person's own doing, not an error.
  if (error.message() == util::CancelledError().message()) {
    ClearWaitNotice();
    std::fflush(stdout);
    std::fputs("Cancelled.\n", stderr);
    std::fflush(stderr);
    platform::RestoreQuietTerminal();
    std::_Exit(1);
  }
  Die(std::string_view(ErrorText(error)));
}

void PrintJSON(const util::Json& value) {
  std::string text = util::DumpJSON(value, {.indent = 2, .escape_html = true});
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace qel::cli
