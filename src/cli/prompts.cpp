/*
 * Collects passphrases and yes/no answers. readPass tries the environment, then piped input, then
 * the terminal, and applies the same upper length limit to each; newPass builds on it and adds the
 * lower limit and the repeat. Piped answers all come through the shared Stdin() reader, so
 * successive questions take successive lines. Passphrases travel in SecretBytes, and rejected or
 * spare copies are wiped here.
 */
#include "cli/prompts.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/flags.h"
#include "cli/output.h"
#include "cli/stdin_reader.h"
#include "cli/streams.h"
#include "platform/environment.h"
#include "platform/terminal.h"
#include "util/strings.h"
#include "winwallet/wallet_files.h"

namespace qel::cli {
namespace {

bool passphraseFromEnv() { return std::getenv("QEL_PASSPHRASE") != nullptr; }

[[noreturn]] void dieTooLong() {
  Die("that passphrase is longer than {} bytes, which no passphrase needs; it was not used",
      winwallet::kMaxPassphraseBytes);
}

}  // namespace

util::SecretBytes readPass(std::string_view prompt) {
  if (auto env = platform::SecretFromEnvironment("QEL_PASSPHRASE")) {
    if (env->size() > winwallet::kMaxPassphraseBytes) dieTooLong();
    return std::move(*env);
  }
  if (!platform::IsTerminal(STDIN_FILENO)) {
    util::SecretBytes line;
    // Room for the passphrase and its line end ("\r\n" at most).
    const auto got = Stdin().ReadSecretLine(line, winwallet::kMaxPassphraseBytes + 2);
    if (got == StdinReader::SecretLine::kTooLong) dieTooLong();
    // Input that ends without a line end still counts as an answer if any bytes came before the
    // end.
    if (got == StdinReader::SecretLine::kEndOfInput && line.empty()) Die("no passphrase given (stdin closed)");
    std::size_t n = line.size();
    while (n > 0 && (line.data()[n - 1] == '\n' || line.data()[n - 1] == '\r')) --n;
    // The room above leaves two bytes for a line end. A line without one can fill them with text,
    // so the length is checked again after trimming.
    if (n > winwallet::kMaxPassphraseBytes) dieTooLong();
    util::SecretBytes trimmed(line.span().first(n));
    // The untrimmed copy is wiped at once, leaving the returned one.
    line.wipe();
    return trimmed;
  }
  Err(prompt);
  auto typed = platform::ReadPasswordNoEcho(STDIN_FILENO);
  // The Enter key was not echoed, so the line end is written here, before the error check, and a
  // message from Die starts on its own line.
  Err("\n");
  if (!typed) Die(typed.error());
  if (typed->size() > winwallet::kMaxPassphraseBytes) dieTooLong();
  return std::move(*typed);
}

util::SecretBytes newPass() {
  for (;;) {
    util::SecretBytes first = readPass("Choose a passphrase: ");
    if (first.size() < winwallet::kMinPassphraseBytes) {
      first.wipe();
      std::string message = fmt::format(
          "please use at least {} characters; a few unrelated words make a good passphrase",
          winwallet::kMinPassphraseBytes);
      message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
      Err(message + ".\n");
      // The environment would give the same answer again: stop instead of looping.
      if (passphraseFromEnv()) {
        // _Exit does not flush stdio buffers, so the message could be lost without this.
        std::fflush(nullptr);
        std::_Exit(1);
      }
      continue;
    }
    util::SecretBytes second = readPass("Repeat it: ");
    const bool same = first.Equals(second);
    // second is needed only for the comparison and is wiped on both outcomes; first is either
    // handed to the caller or wiped below.
    second.wipe();
    if (same) return first;
    first.wipe();
    Err("They do not match, try again.\n");
  }
}

bool confirm(std::string_view question) {
  if (flags().y) return true;
  Err(fmt::format("{} [y/N]: ", question));
  std::string line;
  // Closed input leaves the line empty, which counts as no.
  Stdin().ReadLine(line);  // end of input or an error: whatever was read so far
  std::string answer(util::TrimSpace(line));
  for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer == "y" || answer == "yes";
}

}  // namespace qel::cli
