// The Win32 pieces of the desktop, each run on the desktop's UI thread.
#pragma once

#include <windows.h>

#include <string>

#include "platform/desktop.h"

namespace qel::platform::win {

// GetSaveFileNameW or GetOpenFileNameW owned by owner (or none): the chosen path, "" when the user
// cancelled, or "file dialog failed (code N)" with CommDlgExtendedError's code.
util::Result<std::string> RunFileDialog(HWND owner, const FileDialogRequest& request);

// The text on the clipboard as Unicode text, owned by owner (the clipboard's data needs an owner
// window); the empty text empties it. A clipboard another program keeps open is tried a few times.
util::Status SetClipboardText(HWND owner, const std::string& text);

// The filter text "name|pattern|name|pattern" as the dialogs' list: each "|" a 0 unit and two 0
// units at the end.
std::wstring FilterList(const std::string& filter);

}  // namespace qel::platform::win
