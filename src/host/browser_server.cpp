#include "host/browser_server.h"

#include <sodium.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "host/browser_routes.h"
#include "host/connection_threads.h"
#include "host/header_deadline.h"
#include "host/idle_watch.h"
#include "host/listen_queue.h"
#include "host/page.h"
#include "util/hex.h"

namespace qel::host {
namespace {

constexpr int kHeaderReadSeconds = 10;

void writeStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::int64_t unixSeconds() { return SystemWatchClock().now(); }

// A connection costs the server its socket and a descriptor kept to enforce its deadline; the
// usual soft limit of 1024 descriptors would run out before the thread cap is reached.
void allowDescriptors() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = 4 * kMaxConnections;
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
}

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

util::Status serveBrowser(bridge::App& app, const Opener& opener) {
  httplib::Server server;
  allowDescriptors();
  // Waiting for request bytes (a header, or the next request on a kept connection) is limited;
  // the bridge's own methods carry their own deadlines.
  server.set_read_timeout(kHeaderReadSeconds, 0);
  server.set_keep_alive_timeout(kHeaderReadSeconds);
  server.set_keep_alive_max_count(100000);
  server.set_write_timeout(300, 0);
  // A reply goes out as two writes (head, then body); without this the second waits for the
  // client's delayed acknowledgement, some 40 ms a call.
  server.set_tcp_nodelay(true);

  const int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    return util::fail(fmt::format("could not listen on 127.0.0.1: {}", std::strerror(errno)));
  }
  (void)WidenListenQueue(port);
  // Each connection on a thread of its own (see kMaxConnections), and the headers of each of
  // its requests due within the limit, however slowly they trickle in.
  auto deadlines = std::make_shared<HeaderDeadlines>(port, std::chrono::seconds(kHeaderReadSeconds));
  server.new_task_queue = [deadlines] {
    return new DeadlineTaskQueue(std::make_unique<ConnectionThreads>(kMaxConnections), deadlines);
  };
  server.set_logger([](const httplib::Request&, const httplib::Response&) { HeaderDeadlines::AnswerSent(); });

  auto token = MakeToken();
  if (!token) return std::unexpected(token.error());
  const std::string host_address = fmt::format("127.0.0.1:{}", port);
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
  routes->headers_read = [] { HeaderDeadlines::HeadersRead(); };
  routes->call = [&app](const bridge::ApiRequest& request) {
    return app.handle(request.id, request.method, request.params);
  };
  InstallRoutes(server, routes);

  const std::string url = fmt::format("http://{}/?t={}", host_address, *token);

  const IdleRule rule;
  std::thread([pages, rule] {
    const IdleVerdict verdict = WaitUntilGone(*pages, SystemWatchClock(), rule);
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

  server.listen_after_bind();
  return util::fail("the browser-mode server stopped serving");
}

}  // namespace qel::host
