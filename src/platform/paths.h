// Where the user's folders are on this system.
#pragma once

#include <filesystem>
#include <optional>

namespace qel::platform {

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config; nullopt when neither
// can be determined.
std::optional<std::filesystem::path> UserConfigDir();

// The user's home folder: $HOME, else the password database; nullopt when unknown.
std::optional<std::filesystem::path> HomeDir();

}  // namespace qel::platform
