// The commands this part of the program answers itself: help and version.
#pragma once

#include <span>
#include <string>

namespace qel::cli {

// The usage text to standard error; status 0.
int HelpCommand(std::span<const std::string> args);

// The version line to standard output; status 0.
int VersionCommand(std::span<const std::string> args);

}  // namespace qel::cli
