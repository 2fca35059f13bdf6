// The wallet's own window: a GTK window holding a WebKit web view that shows one HTML document
// given as text. The document talks to the program through one function the window defines in
// it, and gets nothing from the network: no other page, no remote resource.
#pragma once

#include <memory>
#include <string>

#include "platform/desktop.h"
#include "util/error.h"

typedef struct _GtkWindow GtkWindow;

namespace qel::platform::gtk {

using WebWindowOptions = platform::WebWindowOptions;

class WebWindow : public platform::WebWindow {
 public:
  // Makes the window on the GTK thread (InitOnThisThread or the thread RunOnUI runs on): sized and
  // placed for the screen, with the program's icon, the document loading. Not yet shown.
  static util::Result<std::unique_ptr<WebWindow>> Create(WebWindowOptions options);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  // Shows the window and runs GTK's main loop until the window is closed. An error instead when
  // the web engine failed before the document had loaded (the window is then gone).
  util::Status Run() override;
  // Runs script in the document; GTK thread only.
  void Evaluate(const std::string& script) override;
  GtkWindow* window() const;

  struct Impl;

 private:
  explicit WebWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qel::platform::gtk
