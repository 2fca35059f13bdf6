#include "host/browser_server.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "host/browser_routes.h"
#include "host/http_server.h"
#include "host/idle_watch.h"
#include "host/page.h"
#include "platform/loopback_socket.h"
#include "util/hex.h"

namespace qel::host {
namespace {

void writeStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::int64_t unixSeconds() { return SystemWatchClock().now(); }

}  // namespace

const std::vector<std::pair<std::string_view, std::string_view>>& SecureHeaderList() {
  static const std::vector<std::pair<std::string_view, std::string_view>> list = {
      {"Cache-Control", "no-store"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
       "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
  };
  return list;
}

util::Result<std::string> MakeToken() {
  if (sodium_init() < 0) return util::fail("the system's random source is not available");
  std::uint8_t bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  std::string token = util::HexEncode(bytes);
  sodium_memzero(bytes, sizeof bytes);
  return token;
}

util::Status serveBrowser(bridge::App& app, const Opener& opener, const std::function<void()>& before_exit) {
  const ServerLimits limits;
  // Every connection is a descriptor; the usual soft limit of 1024 is near the cap.
  platform::AllowOpenDescriptors(2 * limits.max_connections + 256);
  auto listener = platform::ListenOnLoopback();
  if (!listener) return std::unexpected(listener.error());

  auto token = MakeToken();
  if (!token) {
    platform::CloseSocket(listener->socket);
    return std::unexpected(token.error());
  }
  const std::string host_address = fmt::format("127.0.0.1:{}", listener->port);
  // Shared with the watcher, which outlives this function when serving fails.
  auto pages = std::make_shared<PageActivity>(unixSeconds());

  auto routes = std::make_shared<Routes>();
  routes->host_address = host_address;
  routes->token = *token;
  routes->page_text = page(false, *token);
  routes->accepted = [pages] {
    if (pages->Call(unixSeconds())) {
      writeStderr("The wallet page is open. Close its tab (or press Ctrl+C here) to quit.\n");
    }
  };
  routes->page_seen = [pages](std::string_view tab) { pages->Seen(tab, unixSeconds()); };
  routes->page_closed = [pages](std::string_view tab) { pages->Closed(tab, unixSeconds()); };
  // Serving the page reads local files only: a page that is loaded but never shown (framed by
  // another site that learnt the address) makes the node hear nothing.
  routes->page_with_state = true;
  routes->call = [&app](const bridge::ApiRequest& request) {
    return app.handle(request.id, request.method, request.params);
  };

  // Ready before the URL is out: a browser may connect the moment it is.
  auto server = HttpServer::Make(*listener, routes, limits);
  if (!server) return std::unexpected(server.error());
  const std::string url = fmt::format("http://{}/?t={}", host_address, *token);

  const IdleRule rule;
  std::thread([pages, rule, before_exit] {
    const IdleVerdict verdict = WaitUntilGone(*pages, SystemWatchClock(), rule);
    if (before_exit) before_exit();
    switch (verdict) {
      case IdleVerdict::NeverOpened:
        writeStderr(fmt::format("Nobody opened the wallet page within {} minutes; exiting.\n",
                                rule.first_load_seconds / 60));
        break;
      case IdleVerdict::Lost:
        writeStderr(fmt::format("The wallet page has not been heard from for {} minutes; exiting.\n",
                                rule.lost_tab_seconds / 60));
        break;
      case IdleVerdict::Closed:
      case IdleVerdict::Stay:
        writeStderr("The wallet page has been closed; exiting.\n");
        break;
    }
    std::fflush(nullptr);
    std::_Exit(0);
  }).detach();

  // Whether a browser really opened is only known later (the opener reports a failure on its
  // own), so these lines promise nothing.
  writeStderr(fmt::format(
      "{}\n  {}\nThe wallet waits up to {} minutes for its page to be opened (Ctrl+C here quits).\n",
      opener ? "Opening the QEL wallet in your browser. If it does not open, open this address in your browser:"
             : "Open this address in your browser to use the QEL wallet:",
      url,
      rule.first_load_seconds / 60));
  if (opener) {
    if (auto opened = opener(url); !opened) {
      writeStderr(fmt::format("Could not open a browser: {}\n", opened.error().message()));
    }
  }

  return (*server)->Run();
}

}  // namespace qel::host
