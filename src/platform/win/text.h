// Conversions between the program's UTF-8 texts and Windows' UTF-16, and Windows errors as the
// errno values the program's messages are made from (so they read the same on both systems).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace qel::platform::win {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The errno value closest to a Windows error code (EIO for the rest).
int ErrnoFrom(DWORD error);

// The security attributes that give only the user running this program full access, inherited
// by what is created in a folder made with them (for_folder). Nothing is inherited from the
// parent. Null when the user's identity cannot be read (the system's defaults apply then).
SECURITY_ATTRIBUTES* OwnerOnly(bool for_folder);

}  // namespace qel::platform::win
