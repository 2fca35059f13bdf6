// The Windows desktop, built into the program: a UI thread of its own with a message loop and a
// hidden message-only window, on which the message boxes, the file dialogs and the clipboard run.
// Work reaches it as window messages, which a dialog's own modal loop also delivers, so a call
// queued while a dialog is open is not lost. This build has no web window of its own: the
// graphical wallet is served to the user's browser.
#include "platform/desktop.h"

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/post_and_wait.h"
#include "platform/win/desktop_parts.h"
#include "platform/win/text.h"

namespace qel::platform {
namespace {

constexpr UINT kRunQueued = WM_APP + 1;
constexpr const wchar_t* kClassName = L"QELWalletDesktop";

// Per-monitor DPI awareness (version 2), so that dialogs are drawn sharp. Looked up by name:
// older systems lack it, and the manifest asks for the same where it is read.
void becomeDpiAware() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return;
  auto set = reinterpret_cast<SetContext>(reinterpret_cast<void*>(::GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  if (set != nullptr) set(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)));
}

class WinDesktop final : public Desktop {
 public:
  util::Status InitOnThisThread() override { return util::fail("this build has no window of its own"); }
  void ReleaseThisThread() override {}

  util::Status RunOnUI(const std::function<void()>& fn) override {
    if (auto ready = start(); !ready) return ready;
    if (std::this_thread::get_id() == ui_id_) {
      fn();
      return {};
    }
    PostAndWait([this](std::function<void()> work) { Post(std::move(work)); }, fn);
    return {};
  }

  void Post(std::function<void()> fn) override {
    if (!start()) return;
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(fn));
    }
    ::PostMessageW(window_, kRunQueued, 0, 0);
  }

  util::Result<std::unique_ptr<WebWindow>> CreateWebWindow(WebWindowOptions) override {
    return util::fail("this build has no window of its own");
  }

  void ShowMessageBox(const std::string& title, const std::string& text, MessageKind kind) override {
    ::MessageBoxW(nullptr, win::Wide(text).c_str(), win::Wide(title).c_str(),
                  kind == MessageKind::Warning ? MB_ICONWARNING : MB_ICONINFORMATION);
  }

  util::Result<std::string> RunFileDialog(const FileDialogRequest& request) override {
    // No owner: the browser's window is another program's.
    return win::RunFileDialog(nullptr, request);
  }

  util::Status SetClipboardText(const std::string& text) override { return win::SetClipboardText(window_, text); }

 private:
  // The UI thread and its window, made on first use; an error when the window could not be made.
  util::Status start() {
    std::call_once(started_, [this] {
      std::mutex ready_mu;
      std::condition_variable ready_cv;
      bool ready = false;
      std::thread([&] {
        HWND window = makeWindow();
        {
          std::lock_guard lock(ready_mu);
          window_ = window;
          ui_id_ = std::this_thread::get_id();
          ready = true;
          ready_cv.notify_one();
        }
        if (window != nullptr) loop();
      }).detach();
      std::unique_lock lock(ready_mu);
      ready_cv.wait(lock, [&] { return ready; });
    });
    if (window_ == nullptr) return util::fail("the desktop's message window could not be made");
    return {};
  }

  HWND makeWindow() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WinDesktop::windowProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    ::RegisterClassExW(&wc);
    HWND window = ::CreateWindowExW(0, kClassName, L"QEL Wallet", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    wc.hInstance, nullptr);
    if (window != nullptr) ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return window;
  }

  void loop() {
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }

  void runQueued() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mu_);
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }

  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunQueued) {
      auto* self = reinterpret_cast<WinDesktop*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      if (self != nullptr) self->runQueued();
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  std::once_flag started_;
  HWND window_ = nullptr;
  std::thread::id ui_id_;
  std::mutex mu_;
  std::deque<std::function<void()>> queue_;  // guarded by mu_
};

}  // namespace

bool DisplayNamed() { return true; }  // a Windows program always runs on a desktop

bool HasBuiltInWindow() { return false; }

util::Result<Desktop*> LoadDesktop() {
  static WinDesktop* desktop = [] {
    becomeDpiAware();
    return new WinDesktop;  // lives as long as the process
  }();
  return desktop;
}

void PreloadDesktop() {}

}  // namespace qel::platform
