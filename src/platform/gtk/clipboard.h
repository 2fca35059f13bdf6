// Text on the desktop's clipboard (the CLIPBOARD selection, what Ctrl+V pastes).
#pragma once

#include <string>

#include "util/error.h"

namespace qel::platform::gtk {

// Runs on the GTK thread. Puts the text on the clipboard and hands it to the desktop's
// clipboard manager, so it stays after the program ends; the empty text empties the clipboard.
util::Status SetClipboardText(const std::string& text);

}  // namespace qel::platform::gtk
