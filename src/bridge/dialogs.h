// What the bridge needs from the desktop: file dialogs, showing a folder, and the clipboard.
// The hosts attach an implementation (GTK on Linux); tests attach a fake.
#pragma once

#include <string>

#include "util/error.h"

namespace qel::bridge {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Puts text on the clipboard; the empty text clears what the wallet put there.
  virtual util::Status Clipboard(const std::string& text) = 0;
  // The chosen path, or the empty text when the user cancelled. filter: "label|patterns|..." pairs.
  virtual util::Result<std::string> Open(const std::string& title, const std::string& filter) = 0;
  // Shows the folder in the desktop's file manager; never waits for it.
  virtual void OpenFolder(const std::string& path) = 0;
  // The chosen path, or the empty text when the user cancelled.
  virtual util::Result<std::string> Save(const std::string& title, const std::string& suggested_name,
                                         const std::string& filter) = 0;
};

}  // namespace qel::bridge
