#include "host/window.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "bridge/envelope.h"
#include "bridge/status_methods.h"
#include "host/desktop_dialogs.h"
#include "host/page.h"
#include "platform/desktop.h"
#include "platform/open_url.h"
#include "util/json.h"

namespace qel::host {
namespace {

constexpr const char* kTitle = "QEL Wallet";

// One page call: the bridge runs it on a thread of its own, and the reply goes back through the
// UI thread, so replies reach the page in the order the calls finish.
void startCall(bridge::App& app, platform::Desktop& desktop, platform::WebWindow& window, const std::string& json) {
  util::Result<util::Json> value = util::ParseJSON(json);
  if (!value) return;  // the binding always sends JSON; anything else is not a call
  util::Result<bridge::ApiRequest> request = bridge::DecodeRequest(*value);
  if (!request) {
    const util::Json* id = value->is_object() ? util::FindKey(*value, "id") : nullptr;
    if (id == nullptr || !id->is_number_integer()) return;
    bridge::ApiReply reply{id->get<std::int64_t>(), false, std::nullopt, request.error().message()};
    window.Evaluate("window.__qelDone(" + bridge::EncodeReply(reply) + ")");
    return;
  }
  std::thread([&app, &desktop, &window, request = std::move(*request)] {
    const std::string reply = bridge::EncodeReply(app.handle(request.id, request.method, request.params));
    desktop.Post([&window, script = "window.__qelDone(" + reply + ")"] { window.Evaluate(script); });
  }).detach();
}

void say(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

}  // namespace

util::Status runWindow(bridge::App& app, bool debug_ui) {
  // The first status is on its way from the node while the desktop loads and the web engine
  // starts; the page comes with its first state. The page shown again after an engine failure
  // asks for both itself.
  app.native = true;
  bridge::PrimeStatus(app);
  util::Result<platform::Desktop*> loaded = platform::LoadDesktop();
  if (!loaded) {
    app.native = false;
    say(fmt::format("The wallet window cannot open: {}.\n", loaded.error().message()));
    return util::fail(loaded.error());
  }
  platform::Desktop& desktop = **loaded;
  if (auto ready = desktop.InitOnThisThread(); !ready) {
    app.native = false;
    say(fmt::format("The wallet window cannot open: {}.\n", ready.error().message()));
    return ready;
  }

  // Lives until the process ends: bridge threads may still hold it when the window closes.
  static platform::WebWindow* window = nullptr;
  platform::WebWindowOptions options;
  options.title = kTitle;
  options.reload_html = page(true, "");
  if (bridge::MethodResult state = app.Call("state", ""); state && *state) {
    options.html = WithState(options.reload_html, **state);
  } else {
    options.html = options.reload_html;
  }
  options.debug = debug_ui;
  options.background = std::string(kPageBackground);
  options.on_call = [&app, &desktop](const std::string& json) {
    if (window != nullptr) startCall(app, desktop, *window, json);
  };
  options.on_web_link = [](const std::string& url) { (void)platform::openURL(url); };

  util::Status shown;
  if (auto made = desktop.CreateWebWindow(std::move(options)); made) {
    window = made->release();
    app.setDialogs(std::make_shared<DesktopDialogs>(desktop, window));
    shown = window->Run();
    if (shown) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
  } else {
    shown = util::fail(made.error());
  }

  say(fmt::format("Could not start the wallet window: {}.\n", shown.error().message()));
  app.native = false;
  desktop.ShowMessageBox(kTitle, "Could not start the wallet window. Opening it in your web browser instead.",
                         platform::MessageKind::Warning);
  desktop.ReleaseThisThread();
  return shown;
}

}  // namespace qel::host
