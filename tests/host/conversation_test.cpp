// A connection's conversation in memory: how request bytes, however they are cut, become answers
// and bridge calls. The same rules through the real program are in browser_attack_test.cpp.
#include "host/conversation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel::host {
namespace {

// Drives a Conversation with request bytes and no socket, then checks the answers and bridge calls
// that come out. Talk plays both the peer and the bridge: it asks Next for a step, feeds input on
// Wait, records the answer on Send and runs the request on Call, until the conversation closes or
// the input is used up. Call, kPageGet and the head lambda build requests with the same host and
// token that Talk puts in its routes. Inputs are replayed in several piece sizes because the cut
// must not change the result.
constexpr std::string_view kHost = "127.0.0.1:40123";
constexpr std::string_view kToken = "00112233445566778899aabbccddeeff0011223344556677";

// closed_by_answer implies closed. closed alone means a Close step came, as it does when the input
// simply runs out.
struct Outcome {
  std::vector<std::string> answers;  // status lines and bodies, in order
  std::vector<std::string> calls;    // bridge methods run
  bool closed = false;            // the connection ended
  bool closed_by_answer = false;  // ... after an answer that said so
};

// Feeds input in pieces of the given size, runs every call, and ends when the input is used up.
Outcome Talk(std::string_view input, std::size_t piece = 1 << 20) {
  auto routes = std::make_shared<Routes>();
  routes->host_address = kHost;
  routes->token = kToken;
  routes->page_text = "PAGE";
  Outcome outcome;
  routes->call = [&outcome](const bridge::ApiRequest& request) {
    outcome.calls.push_back(request.method);
    return bridge::ApiReply{.id = request.id, .ok = true, .result = {}, .error = {}};
  };
  Conversation talk(routes);
  // The guard bounds a conversation that neither closes nor uses up its input, for instance one
  // whose Room() stays 0 while it waits.
  for (int guard = 0; guard < 1000000 && !outcome.closed; ++guard) {
    Step step = talk.Next();
    switch (step.kind) {
      case Step::Kind::Wait:
        if (input.empty()) {
          // Ended comes only once all input is fed. The next step must then be Close, or closed
          // stays false.
          talk.Ended();
          if (talk.Next().kind == Step::Kind::Close) outcome.closed = true;
          return outcome;
        }
        {
          // Room() can cut a piece shorter than asked, so even the 1 << 20 size may arrive in
          // several feeds.
          const std::size_t n = std::min({piece, input.size(), talk.Room()});
          talk.Feed(input.substr(0, n));
          input.remove_prefix(n);
        }
        break;
      case Step::Kind::Send: {
        const std::string& b = step.bytes;
        // Relies on one step holding the whole head. The headers between status line and body are
        // dropped, giving for example "HTTP/1.1 200 OK PAGE".
        outcome.answers.push_back(b.substr(0, b.find("\r\n")) + " " + b.substr(b.find("\r\n\r\n") + 4));
        // A closing answer also ends the loop, so the rest of the input is never fed.
        outcome.closed = outcome.closed_by_answer = step.then_close;
        if (step.then_close) {
          EXPECT_NE(b.find("\r\nConnection: close\r\n"), std::string::npos);
        }
        break;
      }
      case Step::Kind::Call:
        // The call runs at once and its reply goes back before Next is asked again.
        talk.Reply(routes->call(*step.request));
        break;
      case Step::Kind::Close:
        outcome.closed = true;
        break;
    }
  }
  return outcome;
}

// The length is taken from the finished body: method "a" gives {"id":1,"method":"a"} and
// Content-Length: 21.
std::string Call(std::string_view method, std::vector<std::string> extra = {}) {
  const std::string body = R"({"id":1,"method":")" + std::string(method) + R"("})";
  std::string out = "POST /api HTTP/1.1\r\nHost: " + std::string(kHost) + "\r\nX-QEL-Token: " + std::string(kToken) +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  for (const auto& line : extra) out += line + "\r\n";
  return out + "\r\n" + body;
}

// The page takes its token from the query, where a bridge call carries it in a header.
const std::string kPageGet = "GET /?t=" + std::string(kToken) + " HTTP/1.1\r\nHost: " + std::string(kHost) + "\r\n\r\n";

TEST(Conversation, PipelinedRequestsCutAnywhereAreAnsweredInOrder) {
  // The empty lines before the first and last calls must be skipped, not taken for requests.
  const std::string input = "\r\n" + Call("a") + kPageGet + Call("b") + "\r\n" + Call("c");
  // One byte at a time splits every CRLF and header name, while 7 puts the cuts at shifting
  // places.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    const Outcome o = Talk(input, piece);
    EXPECT_EQ(o.calls, (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(o.answers.size(), 4u);
    EXPECT_EQ(o.answers[1], "HTTP/1.1 200 OK PAGE");
    EXPECT_FALSE(o.closed_by_answer);
  }
}

TEST(Conversation, ReadsNothingAmbiguous) {
  const std::string host = "Host: " + std::string(kHost);
  const std::string token = "X-QEL-Token: " + std::string(kToken);
  struct Case {
    const char* what;
    std::string input;
    std::string answer;  // the one answer, after which the connection ends
  } cases[] = {
      {"two Host headers", "GET /?t=" + std::string(kToken) + " HTTP/1.1\r\n" + host + "\r\n" + host + "\r\n\r\n",
       "HTTP/1.1 400 Bad Request bad request\n"},
      {"two lengths", "POST /api HTTP/1.1\r\n" + host + "\r\n" + token + "\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
       "HTTP/1.1 400 Bad Request bad request\n"},
      {"a signed length", "POST /api HTTP/1.1\r\n" + host + "\r\n" + token + "\r\nContent-Length: +2\r\n\r\n{}",
       "HTTP/1.1 400 Bad Request bad request\n"},
      {"a bare line feed", "GET / HTTP/1.1\n" + host + "\r\n\r\n", "HTTP/1.1 400 Bad Request bad request\n"},
      {"a folded line", "GET / HTTP/1.1\r\n" + host + "\r\n X-A: b\r\n\r\n", "HTTP/1.1 400 Bad Request bad request\n"},
      {"a space before the colon", "GET / HTTP/1.1\r\nHost : " + std::string(kHost) + "\r\n\r\n",
       "HTTP/1.1 400 Bad Request bad request\n"},
      {"HTTP/2.0", "GET / HTTP/2.0\r\n" + host + "\r\n\r\n", "HTTP/1.1 400 Bad Request bad request\n"},
      {"a chunked bridge call", "POST /api HTTP/1.1\r\n" + host + "\r\n" + token +
                                    "\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request bad request\n"},
      {"HTTP/1.0 gets its answer, then the end", "GET /?t=" + std::string(kToken) + " HTTP/1.0\r\n" + host + "\r\n\r\n",
       "HTTP/1.1 200 OK PAGE"},
      {"a HEAD has no body in its answer", "HEAD /?t=" + std::string(kToken) + " HTTP/1.1\r\n" + host +
                                               "\r\nConnection: close\r\n\r\n" + kPageGet,
       "HTTP/1.1 200 OK "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = Talk(c.input);
    EXPECT_TRUE(o.calls.empty());
    // The HEAD case has a second request behind it, so a count of one also shows that nothing is
    // served after a closing answer.
    ASSERT_EQ(o.answers.size(), 1u);
    EXPECT_EQ(o.answers[0], c.answer);
    EXPECT_TRUE(o.closed_by_answer);
  }
}

// The head's limits hold however the bytes are cut; a head just under them is served.
TEST(Conversation, HeadLimitsHoldForAnyCut) {
  // Host is the first of the counted lines, so the loop adds lines - 1 more. The request line is
  // not counted.
  const auto head = [](std::size_t lines, std::size_t width) {
    std::string out = "GET /?t=" + std::string(kToken) + " HTTP/1.1\r\nHost: " + std::string(kHost) + "\r\n";
    for (std::size_t i = 1; i < lines; ++i) out += "X-P: " + std::string(width, 'a') + "\r\n";
    return out + "\r\n";
  };
  for (const std::size_t piece : {std::size_t{1}, std::size_t{1000}, std::size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(Talk(head(kMaxHeaderLines, 300), piece).answers.at(0), "HTTP/1.1 200 OK PAGE");
    // One line too many, but each only a byte wide: the wider head above was served, so the count
    // alone causes the refusal.
    EXPECT_EQ(Talk(head(kMaxHeaderLines + 1, 1), piece).answers.at(0), "HTTP/1.1 400 Bad Request bad request\n");
    // Here the bulk is in the width: four lines of 9,007 bytes each, 36,028 bytes in all.
    EXPECT_EQ(Talk(head(5, 9000), piece).answers.at(0), "HTTP/1.1 400 Bad Request bad request\n");
    // A head that never ends is refused at the limit, not read on.
    const Outcome endless = Talk("GET / HTTP/1.1\r\nX-P: " + std::string(1 << 20, 'a'), piece);
    EXPECT_EQ(endless.answers.at(0), "HTTP/1.1 400 Bad Request bad request\n");
    // Tells a refusal from a connection that ended only because the input ran out.
    EXPECT_TRUE(endless.closed_by_answer);
  }
}

}  // namespace
}  // namespace qel::host
