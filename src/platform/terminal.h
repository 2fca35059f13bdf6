// The user's terminal: whether a file descriptor is one, and reading a passphrase from it
// without echo.
#pragma once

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

}  // namespace qel::platform
