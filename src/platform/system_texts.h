// The few texts that name this system or its way of writing paths.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qel::platform {

// "Linux" or "Windows", as the version line names the system.
std::string_view SystemName();

// Where a USB stick shows up, as the backup hints write it: in a sentence ("/media/<user>/<stick>",
// "E:\") and in a command example ("/media/$USER/STICK", "E:\").
std::string_view StickFolderHint();
std::string_view StickFolderExample();

// The data folder as the usage text names it: the user's folders written the system's short way
// ("~/.config/QEL"; "%APPDATA%\QEL"), any other folder as it is.
std::string FolderLabel(const std::filesystem::path& dir);

// The graphical wallet as the command list and "help gui" describe it: a window of its own on
// Linux; the user's web browser on Windows, where this build has no window.
std::string_view GraphicalFaceSummary();
std::string_view GraphicalFaceHelp();

}  // namespace qel::platform
