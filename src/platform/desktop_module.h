// The desktop as a loadable module: the file the program loads it from and the one function the
// module exports. The program and the module must have been built from the same interface; the
// build gives both the same fingerprint of it (QEL_DESKTOP_INTERFACE) and the module refuses any
// other.
#pragma once

#include <filesystem>

#include "platform/desktop.h"
#include "util/error.h"

namespace qel::platform {

inline constexpr const char* kDesktopEntry = "qel_wallet_desktop";
using DesktopEntry = Desktop* (*)(const char* interface);

// Loads the module from this file and returns its desktop.
util::Result<Desktop*> OpenDesktopModule(const std::filesystem::path& file);

}  // namespace qel::platform
