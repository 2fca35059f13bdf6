// GTK's file chooser (through the desktop portal where one runs), for opening and saving files.
#pragma once

#include <string>

#include "util/error.h"

typedef struct _GtkWindow GtkWindow;

namespace qel::platform::gtk {

struct FileDialogRequest {
  bool save = false;
  std::string title;
  std::string suggested_name;  // Save only: shown in the name field; its extension is the default
  std::string filter;          // "name|pattern;pattern|..." pairs
  GtkWindow* parent = nullptr;  // the window it belongs to, or none
};

// Runs on the GTK thread and returns when the user has chosen: the path, or "" when cancelled.
// Save asks before replacing a file, also when the default extension was added to a typed name.
util::Result<std::string> RunFileDialog(const FileDialogRequest& request);

}  // namespace qel::platform::gtk
