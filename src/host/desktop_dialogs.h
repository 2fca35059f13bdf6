// The bridge's dialogs on the desktop: its file dialogs and clipboard, run on the desktop's UI
// thread (the window's, or in browser mode one started on first use), and the file manager for
// folders.
#pragma once

#include <mutex>

#include "bridge/dialogs.h"
#include "platform/desktop.h"

namespace qel::host {

class DesktopDialogs : public bridge::Dialogs {
 public:
  // Browser mode: no owner window, and the desktop is loaded on first use.
  DesktopDialogs() = default;
  // The window's: its file dialogs belong to it.
  DesktopDialogs(platform::Desktop& desktop, platform::WebWindow* parent) : desktop_(&desktop), parent_(parent) {}

  util::Status Clipboard(const std::string& text) override;
  util::Result<std::string> Open(const std::string& title, const std::string& filter) override;
  void OpenFolder(const std::string& path) override;
  util::Result<std::string> Save(const std::string& title, const std::string& suggested_name,
                                 const std::string& filter) override;

 private:
  util::Result<platform::Desktop*> desktop();
  util::Result<std::string> fileDialog(bool save, const std::string& title, const std::string& name,
                                       const std::string& filter);

  platform::Desktop* desktop_ = nullptr;
  platform::WebWindow* parent_ = nullptr;
  // One file dialog at a time: a second caller waits for the first to be answered.
  std::mutex dialog_mu_;
};

}  // namespace qel::host
