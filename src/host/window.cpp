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
#include "platform/gtk/message_box.h"
#include "platform/gtk/ui_thread.h"
#include "platform/gtk/web_window.h"
#include "platform/open_url.h"
#include "util/json.h"

namespace qel::host {
namespace {

constexpr const char* kTitle = "QEL Wallet";

// One page call: the bridge runs it on a thread of its own, and the reply goes back through the
// GTK thread, so replies reach the page in the order the calls finish.
void startCall(bridge::App& app, platform::gtk::WebWindow& window, const std::string& json) {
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
  std::thread([&app, &window, request = std::move(*request)] {
    const std::string reply = bridge::EncodeReply(app.handle(request.id, request.method, request.params));
    platform::gtk::Post([&window, script = "window.__qelDone(" + reply + ")"] { window.Evaluate(script); });
  }).detach();
}

void say(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

}  // namespace

util::Status runWindow(bridge::App& app, bool debug_ui) {
  if (auto ready = platform::gtk::InitOnThisThread(); !ready) {
    say(fmt::format("The wallet window cannot open: {}.\n", ready.error().message()));
    return ready;
  }

  // Lives until the process ends: bridge threads may still hold it when the window closes.
  static platform::gtk::WebWindow* window = nullptr;
  platform::gtk::WebWindowOptions options;
  options.title = kTitle;
  // The page comes with its first state, and the first status is on its way from the node while
  // the web engine starts; the page shown again after an engine failure asks for both itself.
  app.native = true;
  bridge::PrimeStatus(app);
  options.reload_html = page(true, "");
  if (bridge::MethodResult state = app.Call("state", ""); state && *state) {
    options.html = WithState(options.reload_html, **state);
  } else {
    options.html = options.reload_html;
  }
  options.debug = debug_ui;
  options.background = std::string(kPageBackground);
  options.on_call = [&app](const std::string& json) {
    if (window != nullptr) startCall(app, *window, json);
  };
  options.on_web_link = [](const std::string& url) { (void)platform::openURL(url); };

  util::Status shown;
  if (auto made = platform::gtk::WebWindow::Create(std::move(options)); made) {
    window = made->release();
    app.setDialogs(std::make_shared<DesktopDialogs>(window->window()));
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
  platform::gtk::ShowMessageBox(kTitle, "Could not start the wallet window. Opening it in your web browser instead.",
                                platform::gtk::MessageKind::Warning);
  platform::gtk::ReleaseThisThread();
  return shown;
}

}  // namespace qel::host
