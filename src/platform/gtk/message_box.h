// A plain message box on its own, for the moments when there is no window to speak through.
#pragma once

#include <string>

#include "platform/desktop.h"

namespace qel::platform::gtk {

using platform::MessageKind;

// Runs on the GTK thread; returns when the user closed the box.
void ShowMessageBox(const std::string& title, const std::string& text, MessageKind kind);

}  // namespace qel::platform::gtk
