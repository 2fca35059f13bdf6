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

#include "host/connection_threads.h"
#include "host/header_deadline.h"
#include "host/idle_watch.h"
#include "host/listen_queue.h"
#include "host/page.h"
#include "host/request_body.h"
#include "host/request_check.h"
#include "util/hex.h"

namespace qel::host {
namespace {

constexpr int kHeaderReadSeconds = 10;

void writeStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void secureHeaders(httplib::Response& res) {
  for (const auto& [name, value] : SecureHeaderList()) {
    res.set_header(std::string(name), std::string(value));
  }
}

// True when a request carries a body that the server will not read.
bool hasBody(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  const std::string length = req.get_header_value("Content-Length");
  return !length.empty() && length != "0";
}

// A refusal: plain text with a line end and none of the security headers.
void refuse(httplib::Response& res, int status) {
  const char* text = status == 403 ? "forbidden\n" : status == 404 ? "not found\n" : "bad request\n";
  res.headers.clear();
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

// The methods whose bodies the library hands to a content reader.
bool readsBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

Decision decide(const httplib::Request& req, const ServerIdentity& identity) {
  const std::string query_token = req.get_param_value("t");
  const std::string host = req.get_header_value("Host");
  const std::string token_header = req.get_header_value("X-QEL-Token");
  const std::string origin = req.get_header_value("Origin");
  return CheckRequest(RequestFacts{.method = req.method,
                                   .path = req.path,
                                   .query_token = query_token,
                                   .host = host,
                                   .token_header = token_header,
                                   .origin = origin},
                      identity);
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
  const ServerIdentity identity{.host_address = host_address, .token = *token};
  const std::string page_text = page(false, *token);

  // Shared with the watcher, which outlives this function when serving fails.
  auto last_seen = std::make_shared<LastSeen>();
  last_seen->set(unixSeconds());

  const auto respond = [&](Decision decision, httplib::Response& res,
                           const httplib::ContentReader* read) {
    if (decision == Decision::CallBridge) {
      last_seen->set(unixSeconds());
      LimitedBody body;
      if (read != nullptr) {
        (*read)([&](const char* data, std::size_t size) { return body.Append(data, size); });
      }
      std::optional<bridge::ApiRequest> request = DecodeBody(body.kept());
      if (!request) return refuse(res, 400);
      secureHeaders(res);
      const bridge::ApiReply reply = app.handle(request->id, request->method, request->params);
      res.status = 200;
      res.set_content(bridge::EncodeReply(reply) + "\n", "application/json");
      return;
    }
    if (read != nullptr) (*read)([](const char*, std::size_t) { return true; });
    switch (decision) {
      case Decision::ServePage:
        secureHeaders(res);
        res.status = 200;
        res.set_content(page_text, "text/html; charset=utf-8");
        return;
      case Decision::Forbidden:
        return refuse(res, 403);
      case Decision::NotFound:
      case Decision::CallBridge:
        return refuse(res, 404);
    }
  };

  // Every request is decided by CheckRequest before anything else. One without a body is
  // answered here; one with a body goes to the handlers below, which read it first (a bridge
  // call up to the limit, the rest and every refused body thrown away), so that no leftover
  // byte is taken for the next request on the connection.
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    HeaderDeadlines::HeadersRead();
    if (hasBody(req) && readsBody(req.method)) return httplib::Server::HandlerResponse::Unhandled;
    respond(decide(req, identity), res, nullptr);
    return httplib::Server::HandlerResponse::Handled;
  });
  const auto with_body = [&](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& read) {
    respond(decide(req, identity), res, &read);
  };
  server.Post(".*", with_body);
  server.Put(".*", with_body);
  server.Patch(".*", with_body);
  server.Delete(".*", with_body);

  // Answers the library gives on its own (a malformed request line, say) carry a body too.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty() && res.status == 400) refuse(res, 400);
  });

  const std::string url = fmt::format("http://{}/?t={}", host_address, *token);

  std::thread([last_seen] {
    WaitUntilIdle(*last_seen, SystemWatchClock());
    writeStderr("The wallet page has been closed; exiting.\n");
    std::fflush(nullptr);
    std::_Exit(0);
  }).detach();

  writeStderr(fmt::format(
      "QEL wallet is open in your browser.\nIf it did not open, visit:\n  {}\n"
      "Close the tab (or press Ctrl+C here) to quit.\n",
      url));
  if (opener) {
    if (auto opened = opener(url); !opened) {
      writeStderr(fmt::format("Could not open a browser: {}\n", opened.error().message()));
    }
  }

  server.listen_after_bind();
  return util::fail("the browser-mode server stopped serving");
}

}  // namespace qel::host
