/*
 * Finds the user's directories from environment variables, treating an empty variable like an
 * unset one, and returns nullopt when no source gives a path.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace qel::platform {

std::optional<std::filesystem::path> HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  // Without a usable HOME, the password database entry of the real user id decides; its static
  // storage is copied into the path at once.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> PathFromEnvironment(const char* name) {
  if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return std::filesystem::path(value);
  return std::nullopt;
}

std::optional<std::filesystem::path> UserConfigDir() {
  // Only an absolute XDG_CONFIG_HOME counts, as the base-directory rules say.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
  if (auto home = HomeDir()) return *home / ".config";
  return std::nullopt;
}

}  // namespace qel::platform
