/*
 * Hands clipboard and file dialog work to the desktop's UI thread and gives the caller one result,
 * whether loading the desktop, reaching that thread or the work itself failed.
 */
#include "host/desktop_dialogs.h"

#include "platform/open_url.h"

namespace qel::host {

// desktop_ is not written after construction, so it is read without a lock; when null, each call
// asks LoadDesktop again.
util::Result<platform::Desktop*> DesktopDialogs::desktop() {
  if (desktop_ != nullptr) return desktop_;
  return platform::LoadDesktop();
}

util::Status DesktopDialogs::Clipboard(const std::string& text) {
  util::Result<platform::Desktop*> d = desktop();
  if (!d) return util::fail("the clipboard cannot be used: " + d.error().message());
  util::Status result;
  // The lambda writes to a local by reference, so RunOnUI must not return before it has run.
  if (auto ran = (*d)->RunOnUI([&] { result = (*d)->SetClipboardText(text); }); !ran) {
    return util::fail("the clipboard cannot be used: " + ran.error().message());
  }
  return result;
}

util::Result<std::string> DesktopDialogs::fileDialog(bool save, const std::string& title, const std::string& name,
                                                     const std::string& filter) {
  // Held until the dialog is answered; Clipboard does not take it, so copying never waits on this
  // lock.
  std::lock_guard lock(dialog_mu_);
  util::Result<platform::Desktop*> d = desktop();
  if (!d) return util::fail("a file dialog cannot open: " + d.error().message());
  util::Result<std::string> result = std::string();
  const platform::FileDialogRequest request{save, title, name, filter, parent_};
  if (auto ran = (*d)->RunOnUI([&] { result = (*d)->RunFileDialog(request); }); !ran) {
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

// Needs neither desktop() nor the dialog lock, and reports no failure to the caller.
void DesktopDialogs::OpenFolder(const std::string& path) { platform::OpenFolder(path); }

}  // namespace qel::host
