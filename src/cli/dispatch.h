// The command table and runCLI, which matches the command word and runs its handler.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qel::cli {

// A command's handler gets the positional arguments after the command word and returns the
// process exit status (0 after success; fatal errors end the process through Die).
using Handler = int (*)(std::span<const std::string> args);

struct Command {
  std::string_view word;  // matched exactly and case-sensitively
  Handler run;
};

// Every command word the command line knows (defined in commands.cpp).
std::span<const Command> CommandTable();

// Runs the command named by words[0] with the rest as its arguments; returns the exit status.
// An unknown word: one line naming it, with the nearest command when one is close; status 2.
int runCLI(std::span<const std::string> words);

}  // namespace qel::cli
