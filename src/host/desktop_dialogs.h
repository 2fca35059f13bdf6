// The bridge's dialogs on the Linux desktop: GTK's file chooser and clipboard, run on the GTK
// thread (the window's, or in browser mode one started on first use), and xdg-open for folders.
#pragma once

#include <mutex>

#include "bridge/dialogs.h"

typedef struct _GtkWindow GtkWindow;

namespace qel::host {

class DesktopDialogs : public bridge::Dialogs {
 public:
  // parent: the window the file dialogs belong to; null in browser mode.
  explicit DesktopDialogs(GtkWindow* parent = nullptr) : parent_(parent) {}

  util::Status Clipboard(const std::string& text) override;
  util::Result<std::string> Open(const std::string& title, const std::string& filter) override;
  void OpenFolder(const std::string& path) override;
  util::Result<std::string> Save(const std::string& title, const std::string& suggested_name,
                                 const std::string& filter) override;

 private:
  util::Result<std::string> fileDialog(bool save, const std::string& title, const std::string& name,
                                       const std::string& filter);

  GtkWindow* parent_;
  // One file dialog at a time: a second caller waits for the first to be answered.
  std::mutex dialog_mu_;
};

}  // namespace qel::host
