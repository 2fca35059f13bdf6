// The entry of the GTK desktop module: the desktop interface on top of the GTK thread, the
// WebKitGTK window, GTK's dialogs and clipboard.
#include <cstring>
#include <type_traits>

#include "platform/desktop_module.h"
#include "platform/gtk/clipboard.h"
#include "platform/gtk/file_dialog.h"
#include "platform/gtk/message_box.h"
#include "platform/gtk/ui_thread.h"
#include "platform/gtk/web_window.h"

namespace qel::platform::gtk {
namespace {

class GtkDesktop final : public Desktop {
 public:
  util::Status InitOnThisThread() override { return gtk::InitOnThisThread(); }
  void ReleaseThisThread() override { gtk::ReleaseThisThread(); }
  util::Status RunOnUI(const std::function<void()>& fn) override { return gtk::RunOnUI(fn); }
  void Post(std::function<void()> fn) override { gtk::Post(std::move(fn)); }

  util::Result<std::unique_ptr<platform::WebWindow>> CreateWebWindow(WebWindowOptions options) override {
    auto made = WebWindow::Create(std::move(options));
    if (!made) return util::fail(made.error());
    return std::unique_ptr<platform::WebWindow>(std::move(*made));
  }

  void ShowMessageBox(const std::string& title, const std::string& text, MessageKind kind) override {
    gtk::ShowMessageBox(title, text, kind);
  }

  util::Result<std::string> RunFileDialog(const FileDialogRequest& request) override {
    // Every window this desktop hands out is one of its own.
    auto* parent = static_cast<WebWindow*>(request.parent);
    return gtk::RunFileDialog(request, parent != nullptr ? parent->window() : nullptr);
  }

  util::Status SetClipboardText(const std::string& text) override { return gtk::SetClipboardText(text); }
};

}  // namespace
}  // namespace qel::platform::gtk

extern "C" __attribute__((visibility("default"))) qel::platform::Desktop* qel_wallet_desktop(const char* interface) {
  if (interface == nullptr || std::strcmp(interface, QEL_DESKTOP_INTERFACE) != 0) return nullptr;
  static qel::platform::gtk::GtkDesktop desktop;
  return &desktop;
}

static_assert(std::is_same_v<decltype(&qel_wallet_desktop), qel::platform::DesktopEntry>);
