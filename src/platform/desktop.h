// The desktop's own parts the graphical wallet uses: its window (a web view showing the page), a
// message box, file dialogs and the clipboard, all run on one UI thread. On Linux they come from
// GTK and WebKitGTK, which the program loads only when the graphical wallet needs them: the
// command line never pays for loading a toolkit it does not use.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "util/error.h"

namespace qel::platform {

enum class MessageKind { Info, Warning };

struct WebWindowOptions {
  std::string title;
  std::string html;
  // The document shown again after the web engine ended (it may differ from the first: what
  // the first carried for its start may be out of date by then). Empty: html again.
  std::string reload_html;
  // Developer extras: the context menu with "Inspect Element" and the inspector. Off: no
  // context menu at all.
  bool debug = false;
  // The colour ("#rrggbb") the window and the web view show before the document paints its own,
  // so a dark page does not open with a white flash. Empty: the toolkit's default.
  std::string background;
  // The name of the page-global function the window defines: name(id, method, params). Each call
  // reaches on_call, on the UI thread, as the JSON text {"id":..,"method":..,"params":..}.
  std::string call_function = "__qelCall";
  std::function<void(const std::string& json)> on_call;
  // A link or script in the page tried to go to this web address (http or https); the window
  // itself never leaves its document.
  std::function<void(const std::string& url)> on_web_link;
};

// The wallet's own window: one HTML document given as text, which talks to the program only
// through the function the window defines in it and gets nothing from the network.
class WebWindow {
 public:
  virtual ~WebWindow() = default;
  // Shows the window and runs the UI loop until the window is closed. An error instead when
  // the web engine failed before the document had loaded (the window is then gone).
  virtual util::Status Run() = 0;
  // Runs script in the document; UI thread only.
  virtual void Evaluate(const std::string& script) = 0;
};

struct FileDialogRequest {
  bool save = false;
  std::string title;
  std::string suggested_name;  // Save only: shown in the name field; its extension is the default
  std::string filter;          // "name|pattern;pattern|..." pairs
  WebWindow* parent = nullptr;  // the window it belongs to, or none
};

class Desktop {
 public:
  // Opens the display on the calling thread, which then runs the UI loop itself (the window's
  // case). The error says why there is no display to use.
  virtual util::Status InitOnThisThread() = 0;
  // The calling thread will not run the UI loop after all (the window could not be made):
  // later work goes to a thread of its own.
  virtual void ReleaseThisThread() = 0;
  // Runs fn on the UI thread and returns once it ran; starts that thread first when nothing runs
  // the UI yet. Fails, without running fn, when there is no display.
  virtual util::Status RunOnUI(const std::function<void()>& fn) = 0;
  // Queues fn to run on the UI thread soon, in the order queued; never waits.
  virtual void Post(std::function<void()> fn) = 0;

  // The calls below run on the UI thread.
  // Makes the window: sized and placed for the screen, with the program's icon, the document
  // loading. Not yet shown.
  virtual util::Result<std::unique_ptr<WebWindow>> CreateWebWindow(WebWindowOptions options) = 0;
  // Returns when the user closed the box.
  virtual void ShowMessageBox(const std::string& title, const std::string& text, MessageKind kind) = 0;
  // Returns when the user has chosen: the path, or "" when cancelled. Save asks before replacing a
  // file, also when the default extension was added to a typed name.
  virtual util::Result<std::string> RunFileDialog(const FileDialogRequest& request) = 0;
  // Puts the text on the clipboard so that it stays after the program ends; the empty text
  // empties the clipboard.
  virtual util::Status SetClipboardText(const std::string& text) = 0;

 protected:
  ~Desktop() = default;  // lives as long as the process
};

// Whether this build has a window of its own for the wallet (CreateWebWindow can make one). Without
// it the graphical wallet is served to the user's browser.
bool HasBuiltInWindow();

// Whether the environment names a display the desktop would try to open (without loading it).
bool DisplayNamed();

// The desktop, loaded on the first call (later calls wait for it and return the same); the error
// says what could not be loaded. Any thread.
util::Result<Desktop*> LoadDesktop();

// Starts loading the desktop on a thread of its own, so that a later LoadDesktop finds it ready.
void PreloadDesktop();

}  // namespace qel::platform
