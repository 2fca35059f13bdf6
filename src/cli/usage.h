// The usage text (to standard error) and the version line.
#pragma once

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

// Writes the usage text to standard error.
void PrintUsage();

// "QELcoinWallet Windows V1.2\n", the line the version command prints.
std::string VersionLine();

}  // namespace qel::cli
