// The usage text, the usage of each command, and the version line.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace qel::cli {

// The program's version as the usage text and the version line show it ("V1.2").
std::string_view VersionText();

// The data folder as the usage text names it: "%APPDATA%\QEL" when the environment variable OS
// says Windows, otherwise "~/.qel". Display text only.
std::string dataDirLabel();

// The whole usage text: commands, then the flag listing.
std::string UsageText();

// Writes the usage text to the stream: standard output when asked for, standard error after a
// mistake.
void PrintUsage(std::FILE* stream);

// True for a word that "help <word>" can explain (commands, their other spellings, "gui").
bool IsCommandWord(std::string_view word);

// One command's usage line, description and an example; the whole usage for "help". Empty for
// a word that is not a command.
std::string CommandUsageText(std::string_view word);

// The one line for a word that is not a command, with the nearest command word when one is close
// ("Did you mean ...?"), otherwise a pointer to the help.
std::string UnknownCommandLine(std::string_view word);

// "QELcoinWallet Windows V1.2\n", the line the version command prints.
std::string VersionLine();

}  // namespace qel::cli
