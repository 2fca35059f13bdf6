/*
 * Looks up per-user folders in environment variables, read through the wide-character call so that
 * letters outside the legacy code page survive.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <string>

#include "platform/win/text.h"

namespace qel::platform {

std::optional<std::filesystem::path> PathFromEnvironment(const char* name) {
  const std::wstring wide_name = win::Wide(name);
  // A variable that is set but empty counts as unset.
  if (const wchar_t* value = ::_wgetenv(wide_name.c_str()); value != nullptr && *value != L'\0') {
    return std::filesystem::path(value);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> HomeDir() { return PathFromEnvironment("USERPROFILE"); }

std::optional<std::filesystem::path> UserConfigDir() { return PathFromEnvironment("APPDATA"); }

}  // namespace qel::platform
