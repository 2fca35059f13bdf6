#include "host/gui.h"

#include <cstdio>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "bridge/app.h"
#include "cli/flags.h"
#include "cli/output.h"
#include "host/browser_server.h"
#include "host/desktop_dialogs.h"
#include "host/window.h"
#include "platform/open_url.h"

namespace qel::host {
namespace {

// Starting xdg-open can succeed and opening still fail (no browser, no desktop); that comes
// back later, and the console says so the same way.
util::Status openInBrowser(const std::string& url) {
  return platform::openURL(url, [](const util::Error& error) {
    const std::string line = fmt::format("Could not open a browser: {}\n", error.message());
    std::fwrite(line.data(), 1, line.size(), stderr);
  });
}

}  // namespace

int runGUI(bool /*keep_console*/) {
  const cli::Flags& flags = cli::flags();
  bridge::AppOptions options;
  options.node = flags.node;
  if (!flags.key.empty()) options.key = flags.key;
  // Lives until the process ends: bridge calls still running hold it.
  bridge::App& app = *bridge::App::New(options).release();

  // The window returns only when it could not be made; then the browser takes over.
  if (!flags.browser) (void)runWindow(app, flags.debug_ui);

  // Browser mode: the dialogs have no owner window and run on a GTK thread of their own.
  app.setDialogs(std::make_shared<DesktopDialogs>());
  if (auto served = serveBrowser(app, openInBrowser); !served) cli::Die(served.error());
  return 0;
}

}  // namespace qel::host
