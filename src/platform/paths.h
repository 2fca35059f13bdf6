// Where the user's folders are on this system.
#pragma once

#include <filesystem>
#include <optional>

namespace qel::platform {

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config (Linux); %APPDATA%
// (Windows); nullopt when it cannot be determined.
std::optional<std::filesystem::path> UserConfigDir();

// The user's home folder: $HOME, else the password database (Linux); %USERPROFILE% (Windows);
// nullopt when unknown.
std::optional<std::filesystem::path> HomeDir();

// The value of an environment variable as a path (Windows reads it in wide characters, so any
// letters pass); nullopt when it is unset or empty.
std::optional<std::filesystem::path> PathFromEnvironment(const char* name);

}  // namespace qel::platform
