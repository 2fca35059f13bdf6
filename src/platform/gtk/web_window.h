// The wallet's own window: a GTK window holding a WebKit web view that shows one HTML document
// given as text. The document talks to the program through one function the window defines in
// it, and gets nothing from the network: no other page, no remote resource.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "util/error.h"

typedef struct _GtkWindow GtkWindow;

namespace qel::platform::gtk {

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
  // reaches on_call, on the GTK thread, as the JSON text {"id":..,"method":..,"params":..}.
  std::string call_function = "__qelCall";
  std::function<void(const std::string& json)> on_call;
  // A link or script in the page tried to go to this web address (http or https); the window
  // itself never leaves its document.
  std::function<void(const std::string& url)> on_web_link;
};

class WebWindow {
 public:
  // Makes the window on the GTK thread (InitOnThisThread or the thread RunOnUI runs on): sized and
  // placed for the screen, with the program's icon, the document loading. Not yet shown.
  static util::Result<std::unique_ptr<WebWindow>> Create(WebWindowOptions options);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  // Shows the window and runs GTK's main loop until the window is closed. An error instead when
  // the web engine failed before the document had loaded (the window is then gone).
  util::Status Run();
  // Runs script in the document; GTK thread only.
  void Evaluate(const std::string& script);
  GtkWindow* window() const;

  struct Impl;

 private:
  explicit WebWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qel::platform::gtk
