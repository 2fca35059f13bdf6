#include "host/desktop_dialogs.h"

#include "platform/gtk/clipboard.h"
#include "platform/gtk/file_dialog.h"
#include "platform/gtk/ui_thread.h"
#include "platform/open_url.h"

namespace qel::host {

util::Status DesktopDialogs::Clipboard(const std::string& text) {
  util::Status result;
  if (auto ran = platform::gtk::RunOnUI([&] { result = platform::gtk::SetClipboardText(text); }); !ran) {
    return util::fail("the clipboard cannot be used: " + ran.error().message());
  }
  return result;
}

util::Result<std::string> DesktopDialogs::fileDialog(bool save, const std::string& title, const std::string& name,
                                                     const std::string& filter) {
  std::lock_guard lock(dialog_mu_);
  util::Result<std::string> result = std::string();
  platform::gtk::FileDialogRequest request{save, title, name, filter, parent_};
  if (auto ran = platform::gtk::RunOnUI([&] { result = platform::gtk::RunFileDialog(request); }); !ran) {
    return util::fail("a file dialog cannot open: " + ran.error().message());
  }
  return result;
}

util::Result<std::string> DesktopDialogs::Open(const std::string& title, const std::string& filter) {
  return fileDialog(false, title, "", filter);
}

util::Result<std::string> DesktopDialogs::Save(const std::string& title, const std::string& suggested_name,
                                               const std::string& filter) {
  return fileDialog(true, title, suggested_name, filter);
}

void DesktopDialogs::OpenFolder(const std::string& path) { (void)platform::openURL(path); }

}  // namespace qel::host
