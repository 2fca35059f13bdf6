// The browser-mode server from the first byte a client sends: raw request bytes (request line,
// any headers, bodies, several requests on one connection) taken by a connection's conversation
// exactly as from a socket, in pieces of the sizes a client might send, and answered by the
// server's own handlers. The bridge behind them is a stand-in that echoes; the bridge itself has
// a target of its own.
#include <algorithm>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "host/conversation.h"

namespace {

constexpr std::string_view kHost = "127.0.0.1:40123";
constexpr std::string_view kToken = "00112233445566778899aabbccddeeff0011223344556677";
constexpr std::string_view kPage = "<!doctype html><title>page-marker</title>";
constexpr std::size_t kMaxSteps = 64;

qel::fuzz::Seeds MakeSeeds() {
  const std::string host(kHost), token(kToken);
  const std::string call = R"({"id":1,"method":"state","params":null})";
  qel::fuzz::Seeds seeds = {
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
      "GET /?t=" + token + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 40\r\n\r\nGET /?t=" + token +
          " HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
      "POST /api HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 9\r\n\r\n{\"id\":3}" + "\r\n" +
          "POST /api HTTP/1.1\r\nHost: " + host + "\r\nX-QEL-Token: " + token + "\r\nContent-Length: 9\r\n\r\n{\"id\":4}",
  };
  // Each whole at once, and again a byte at a time.
  const std::size_t n = seeds.size();
  for (std::size_t k = 0; k < n; ++k) {
    seeds.push_back(std::string(1, '\x00') + seeds[k]);
    seeds[k].insert(0, 1, '\xff');
  }
  return seeds;
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel;
  static int calls = 0;
  static const std::shared_ptr<const host::Routes> routes = [] {
    auto r = std::make_shared<host::Routes>();
    r->host_address = kHost;
    r->token = kToken;
    r->page_text = kPage;
    r->call = [](const bridge::ApiRequest& request) {
      ++calls;
      return bridge::ApiReply{.id = request.id, .ok = true, .result = util::Json(request.method), .error = {}};
    };
    return r;
  }();

  // The first byte picks the size of each piece the client sends.
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64 * (data[0] >= 128 ? 1024 : 1);
  std::string_view input = fuzz::AsText(data + 1, size - 1);
  const std::string_view whole = input;
  host::Conversation talk(routes);
  std::string out;
  calls = 0;
  bool closed = false;
  for (std::size_t steps = 0; steps < 4 * whole.size() + kMaxSteps && !closed;) {
    const host::Step step = talk.Next();
    ++steps;
    switch (step.kind) {
      case host::Step::Kind::Wait: {
        const std::size_t room = std::min({talk.Room(), piece, input.size()});
        if (input.empty()) {
          talk.Ended();
          if (talk.Next().kind != host::Step::Kind::Close) fuzz::Check(!talk.Reading(), "waits for bytes after the end");
          closed = true;
          break;
        }
        fuzz::Check(room > 0, "waits for bytes it does not take");
        talk.Feed(input.substr(0, room));
        input.remove_prefix(room);
        break;
      }
      case host::Step::Kind::Send:
        out += step.bytes;
        closed = step.then_close;
        break;
      case host::Step::Kind::Call:
        talk.Reply(routes->call(*step.request));
        break;
      case host::Step::Kind::Close:
        closed = true;
        break;
    }
  }

  // Nothing is served to a client without the exact host and the token (the query's token may
  // arrive percent-encoded, the host and the header never), no answer grants another origin
  // anything.
  const auto count = [](std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  fuzz::Check(static_cast<std::size_t>(calls) <= count(whole, kToken), "a bridge call without the token");
  fuzz::Check(count(out, kPage) <= count(whole, kHost), "the page without the exact host");
  fuzz::Check(out.find("Access-Control-Allow") == std::string::npos, "an answer grants another origin");
  return 0;
}
