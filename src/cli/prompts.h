// Questions put to the user on the terminal: passphrases and yes/no. Prompts go to standard
// error; answers come from QEL_PASSPHRASE, piped standard input, or the terminal.
#pragma once

#include <string_view>

#include "util/secret.h"

namespace qel::cli {

// A passphrase, owned by the caller (hand it to Unlock/CreateWallet/Reencrypt, which wipe it).
// QEL_PASSPHRASE, when set even to "", answers without a prompt. Piped input: one line of the
// shared standard-input reader, trailing CR/LF removed, no prompt; closed input ends through Die
// ("no passphrase given (stdin closed)"). A terminal: the prompt on standard error, the line
// read without echo, then a line end.
util::SecretBytes readPass(std::string_view prompt);

// A new passphrase of at least 8 bytes, typed twice alike; asks again until it gets one. A too
// short QEL_PASSPHRASE ends the process with status 1 after the message.
util::SecretBytes newPass();

// Asks question + " [y/N]: " and reads a line; true only for "y" or "yes" (any case, white
// space around ignored). The flag y answers yes without asking.
bool confirm(std::string_view question);

}  // namespace qel::cli
