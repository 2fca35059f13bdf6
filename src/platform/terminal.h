// The user's terminal: whether a file descriptor is one, and reading a passphrase from it
// without echo.
#pragma once

#include <cstdint>
#include <memory>

#include "util/error.h"
#include "util/secret.h"

namespace qel::platform {

// True when fd is a terminal (its terminal settings can be read).
bool IsTerminal(int fd);

// Reads one line typed at the terminal fd with echo turned off; the line end is not part of
// the result. Echo is restored before this returns, and also when a signal ends the process
// during the read: Ctrl+C there restores the terminal, writes a line end to standard error and
// ends the process as an interrupt does. End of input with nothing typed (Ctrl+D) is the error
// "no passphrase given (stdin closed)".
util::Result<util::SecretBytes> ReadPasswordNoEcho(int fd);

struct NoEchoHolder;

// Keeps echo off on the terminal fd from a passphrase prompt until the work that the passphrase
// unlocks has finished, so that text typed meanwhile is not shown, and throws away what was typed
// ahead when it ends (and at Discard) so that it never becomes the next answer. Prompts read
// through ReadPasswordNoEcho inside it. Termination signals restore the terminal; Ctrl+C does
// too, inside a prompt and, between RestoreOnInterrupt and StopRestoringOnInterrupt, while the
// work runs. Does nothing when fd is not a terminal.
class QuietTerminal {
 public:
  explicit QuietTerminal(int fd);
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;
  ~QuietTerminal();

  void Discard();
  void RestoreOnInterrupt();
  void StopRestoringOnInterrupt();

 private:
  int fd_ = -1;
  std::uint64_t watch_ = 0;
  std::unique_ptr<NoEchoHolder> echo_off_;
};

// Puts back the terminal settings from before the QuietTerminal that is alive, if any (for a
// quick exit that runs no destructors).
void RestoreQuietTerminal();

}  // namespace qel::platform
