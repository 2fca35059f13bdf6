// GTK's file chooser (through the desktop portal where one runs), for opening and saving files.
#pragma once

#include <string>

#include "platform/desktop.h"
#include "util/error.h"

typedef struct _GtkWindow GtkWindow;

namespace qel::platform::gtk {

// Runs on the GTK thread and returns when the user has chosen: the path, or "" when cancelled.
// Save asks before replacing a file, also when the default extension was added to a typed name.
// parent: the GTK window the dialog belongs to, or none (the request's own parent is not read).
util::Result<std::string> RunFileDialog(const FileDialogRequest& request, GtkWindow* parent);

}  // namespace qel::platform::gtk
