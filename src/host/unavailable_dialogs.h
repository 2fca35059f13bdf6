// Dialogs for a run with no window system to show them on: file dialogs and the clipboard fail
// with a sentence that says so; a folder is still handed to the desktop's file manager.
#pragma once

#include "bridge/dialogs.h"

namespace qel::host {

class UnavailableDialogs : public bridge::Dialogs {
 public:
  util::Status Clipboard(const std::string& text) override;
  util::Result<std::string> Open(const std::string& title, const std::string& filter) override;
  void OpenFolder(const std::string& path) override;
  util::Result<std::string> Save(const std::string& title, const std::string& suggested_name,
                                 const std::string& filter) override;
};

}  // namespace qel::host
