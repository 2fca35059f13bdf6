#include "host/gui.h"

#include <cstdio>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "bridge/app.h"
#include "cli/flags.h"
#include "cli/output.h"
#include "host/browser_server.h"
#include "host/unavailable_dialogs.h"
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
  std::unique_ptr<bridge::App> app = bridge::App::New(options);

  // Browser mode: the dialogs have no owner window.
  app->setDialogs(std::make_shared<UnavailableDialogs>());
  if (auto served = serveBrowser(*app, openInBrowser); !served) cli::Die(served.error());
  return 0;
}

}  // namespace qel::host
