#include "host/gui.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "bridge/app.h"
#include "cli/entry.h"
#include "cli/flags.h"
#include "cli/output.h"
#include "host/browser_server.h"
#include "host/page.h"
#include "host/redirect_page.h"
#include "host/desktop_dialogs.h"
#include "host/window.h"
#include "platform/end_signals.h"
#include "platform/desktop.h"
#include "platform/interrupt.h"
#include "platform/open_url.h"

namespace qel::host {
namespace {

// Starting xdg-open can succeed and opening still fail (no browser, no desktop); that comes
// back later, and the console says so the same way. Without the file nothing is opened: the URL
// itself as an argument would show the token to every user, and the console has it anyway.
util::Status openInBrowser(const std::string& url) {
  // The page URL carries the run's token. As an argument of xdg-open (and of the browser it may
  // start) it would show in the process list to every user of the machine; a file that only this
  // user can read, which sends the browser on to the URL, keeps it out of sight.
  auto redirect = WriteRedirectPage(url);
  if (!redirect) {
    return util::fail(fmt::format("could not write the page that leads to the wallet: {}", redirect.error().message()));
  }
  return platform::openURL(redirect->string(), [](const util::Error& error) {
    const std::string line = fmt::format("Could not open a browser: {}\n", error.message());
    std::fwrite(line.data(), 1, line.size(), stderr);
  });
}

}  // namespace

int runGUI(bool /*keep_console*/) {
  const cli::Flags& flags = cli::flags();
  // Without a window of its own the graphical wallet is the browser's, as "browser" asks.
  const bool window = !flags.browser && platform::HasBuiltInWindow();
  // The window's toolkit loads beside the wallet's own start.
  if (window) platform::PreloadDesktop();
  SetStartLink(cli::StartLink());
  bridge::AppOptions options;
  options.node = flags.node;
  if (!flags.key.empty()) options.key = flags.key;
  // Lives until the process ends: bridge calls still running hold it.
  bridge::App& app = *bridge::App::New(options).release();

  // The window returns only when it could not be made; then the browser takes over.
  if (window) {
    (void)runWindow(app, flags.debug_ui);
  } else if (!flags.browser) {
    std::fputs("This build has no wallet window of its own: the wallet opens in your web browser.\n", stderr);
  }

  // Browser mode: the dialogs have no owner window and run on a UI thread of their own; the
  // desktop is loaded when one is first needed.
  app.setDialogs(std::make_shared<DesktopDialogs>());
  app.file_dialogs = platform::DisplayNamed();
  // The file that leads to the page holds the token: it goes when the run ends, however it ends.
  platform::OnInterrupt([] {
    RemoveRedirectPage();
    platform::EndByInterrupt();
  });
  platform::OnEndSignal([] { RemoveRedirectPage(); });
  auto served = serveBrowser(app, openInBrowser, [] { RemoveRedirectPage(); });
  RemoveRedirectPage();
  if (!served) cli::Die(served.error());
  return 0;
}

}  // namespace qel::host
