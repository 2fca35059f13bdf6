// The commands this part of the program answers itself: help and version.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qel::cli {

// The usage text to standard output, or with a command word that command's usage; status 0.
int HelpCommand(std::span<const std::string> args);

// The usage of one command to standard output, status 0; for a word that is not a command, the
// unknown-command line to standard error, status 2.
int ShowCommandUsage(std::string_view word);

// The version line to standard output; status 0.
int VersionCommand(std::span<const std::string> args);

}  // namespace qel::cli
