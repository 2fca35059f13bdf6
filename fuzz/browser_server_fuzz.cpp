// The browser-mode server from the first byte a client sends: raw request bytes (request line,
// any headers, bodies, several requests on one connection) read by the HTTP library exactly as
// from a socket and answered by the server's own handlers. The bridge behind them is a stand-in
// that echoes; the bridge itself has a target of its own.
#include <httplib.h>

#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "host/browser_routes.h"

namespace {

constexpr std::string_view kHost = "127.0.0.1:40123";
constexpr std::string_view kToken = "00112233445566778899aabbccddeeff0011223344556677";
constexpr std::string_view kPage = "<!doctype html><title>page-marker</title>";
constexpr int kMaxRequests = 16;

// One connection's bytes in memory: reads take the input, writes collect the answers.
class MemoryStream : public httplib::Stream {
 public:
  explicit MemoryStream(std::string_view in) : in_(in) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const std::size_t n = std::min(size, in_.size());
    std::copy_n(in_.data(), n, ptr);
    in_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    out.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 50000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 40123;
  }
  socket_t socket() const override { return INVALID_SOCKET; }
  std::size_t left() const { return in_.size(); }

  std::string out;

 private:
  std::string_view in_;
};

// The library's server with its one-request step opened up.
class Server : public httplib::Server {
 public:
  using httplib::Server::process_request;
};

qel::fuzz::Seeds MakeSeeds() {
  const std::string host(kHost), token(kToken);
  const std::string call = R"({"id":1,"method":"state","params":null})";
  return {
      "GET /?t=" + token + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
      "POST /api HTTP/1.1\r\nHost: " + host + "\r\nX-QEL-Token: " + token + "\r\nOrigin: http://" + host +
          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(call.size()) + "\r\n\r\n" + call +
          "GET /?t=" + token + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n",
      "POST /api HTTP/1.1\r\nHost: " + host + "\r\nX-QEL-Token: " + token +
          "\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"id\"\r\n3\r\n:2}\r\n0\r\n\r\n",
      "POST /api HTTP/1.1\r\nHost: localhost:40123\r\nX-QEL-Token: " + token + "\r\nContent-Length: 2\r\n\r\n{}",
      "OPTIONS /api HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://evil.example\r\n"
          "Access-Control-Request-Method: POST\r\n\r\n",
      "GET /%61pi?t=" + token + "&t=x HTTP/1.0\r\nHost: " + host + "\r\nHost: other\r\n\r\n",
      "PUT /api HTTP/1.1\r\nHost: " + host + "\r\nX-QEL-Token: " + token + "\r\nContent-Length: 99999999\r\n\r\n[",
  };
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel;
  static int calls = 0;
  static Server* server = [] {
    auto* s = new Server;
    auto routes = std::make_shared<host::Routes>();
    routes->host_address = kHost;
    routes->token = kToken;
    routes->page_text = kPage;
    routes->call = [](const bridge::ApiRequest& request) {
      ++calls;
      return bridge::ApiReply{.id = request.id, .ok = true, .result = util::Json(request.method), .error = {}};
    };
    host::InstallRoutes(*s, routes);
    return s;
  }();

  const std::string_view input = fuzz::AsText(data, size);
  MemoryStream stream(input);
  calls = 0;
  for (int n = 0; n < kMaxRequests && stream.left() > 0; ++n) {
    const std::size_t before = stream.left();
    bool closed = false;
    if (!server->process_request(stream, false, closed, [](httplib::Request&) {}) || closed) break;
    if (stream.left() == before) break;
  }

  // Nothing is served to a client without the exact host and the token (the query's token may
  // arrive percent-encoded, the host and the header never), and no answer grants another origin
  // anything.
  const auto count = [](std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  fuzz::Check(static_cast<std::size_t>(calls) <= count(input, kToken), "a bridge call without the token");
  fuzz::Check(count(stream.out, kPage) <= count(input, kHost), "the page without the exact host");
  fuzz::Check(stream.out.find("Access-Control-Allow") == std::string::npos, "an answer grants another origin");
  return 0;
}
