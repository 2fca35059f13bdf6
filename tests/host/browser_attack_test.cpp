// The browser-mode server against a hostile local program: floods of slow bodies and slow heads,
// header floods, a second listener on the port, pipelined requests and bodies that look like
// requests. Each through the real program over raw sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "browser_fixture.h"
#include "support/flood.h"

namespace qel::test {
namespace {

using Clock = std::chrono::steady_clock;
using BrowserAttack = BrowserFixture;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// What a flood may leave behind, and add at its peak (measured: about 0.2 MiB and 7 MiB).
// Under AddressSanitizer the figures are its own (freed memory waits in a quarantine of up to
// 256 MiB, and every allocation has shadow memory), so there they are printed, not judged.
#if defined(QEL_SANITIZED)
constexpr bool kJudgeMemory = false;
#else
constexpr bool kJudgeMemory = true;
#endif
constexpr long kLeftKiB = 8 * 1024;
constexpr long kPeakKiB = 48 * 1024;

// A page poll: a new connection, the token, an answer with its id.
bool PagePollAnswered(BrowserWallet& wallet, int id, double& seconds) {
  const auto t0 = Clock::now();
  auto res = wallet.Call(R"({"id":)" + std::to_string(id) + R"(,"method":"state"})");
  seconds = SecondsSince(t0);
  return res && res->status == 200 && res->body.rfind(R"({"id":)" + std::to_string(id) + ",", 0) == 0;
}

// Without the token, a request with a declared body is refused at once and its connection ended:
// the body is never waited for, let alone read.
TEST_F(BrowserAttack, ARefusedRequestIsAnsweredAndClosedWithoutReadingItsBody) {
  StartWallet();
  const std::string huge = "Content-Length: 1000000000";
  struct Case {
    const char* what;
    std::string head;
    int status;
  } cases[] = {
      {"no token", RawRequest("POST", "/api", wallet_->host(), {huge}), 403},
      {"wrong token", RawRequest("POST", "/api", wallet_->host(), {huge, "X-QEL-Token: " + std::string(48, 'a')}), 403},
      {"foreign host", RawRequest("POST", "/api", "evil.example", {huge, "X-QEL-Token: " + wallet_->token()}), 403},
      {"page route", RawRequest("POST", "/", wallet_->host(), {huge}), 404},
      {"chunked, no token", RawRequest("POST", "/api", wallet_->host(), {"Transfer-Encoding: chunked"}), 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpConnection conn(wallet_->port());
    const auto t0 = Clock::now();
    auto res = conn.Exchange(c.head, 5000);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->header("Connection"), "close");
    EXPECT_TRUE(conn.ClosedByPeer(5000));
    EXPECT_LT(SecondsSince(t0), 5.0);
  }
}

// Head and body share one deadline, counted from when the connection starts waiting for the
// request: a head sent slowly and then a body trickling in are cut ten seconds after connect.
TEST_F(BrowserAttack, HeadAndBodyTogetherAreDueWithinTheLimit) {
  StartWallet();
  const std::string body = R"({"id":1,"method":"state"})";
  const std::string head = RawRequest("POST", "/api", wallet_->host(), {"X-QEL-Token: " + wallet_->token(),
                                      "Content-Length: " + std::to_string(body.size() + 1000)});
  HttpConnection conn(wallet_->port());
  const auto t0 = Clock::now();
  // The head a byte at a time over about four seconds, then the body a byte every 200 ms.
  bool cut = false;
  for (std::size_t i = 0; i < head.size() && !cut; i += head.size() / 20 + 1) {
    cut = !conn.Send(head.substr(i, head.size() / 20 + 1)) || conn.ClosedByPeer(200);
  }
  while (!cut && SecondsSince(t0) < 30) cut = !conn.Send("1") || conn.ClosedByPeer(200);
  const double seconds = SecondsSince(t0);
  std::printf("a slow head and body cut after %.1f s\n", seconds);
  ASSERT_TRUE(cut) << "still open after 30 s";
  EXPECT_GE(seconds, 9.5);
  EXPECT_LE(seconds, 20.0);
}

// 520 connections: half send a bridge call's head without the token, declaring a body of 1 GB,
// and a byte every 5 s; half a head that never ends, a byte every 5 s. The page's polls (every 8
// s, each on a new connection) are all answered promptly, the program keeps its threads, and
// after 75 s (more than the idle minute) it still runs: refused requests do not count as calls,
// and the page's calls are never starved.
TEST_F(BrowserAttack, AFloodOfSlowBodiesAndHeadsDoesNotStarveThePage) {
  StartWallet();
  const ProcessFigures before = ReadProcessFigures(wallet_->pid());
  Flood bodies({.port = wallet_->port(),
                .connections = 260,
                .start = RawRequest("POST", "/api", wallet_->host(), {"Content-Length: 1000000000"}),
                .more = "x",
                .every = std::chrono::milliseconds(5000)});
  Flood heads({.port = wallet_->port(),
               .connections = 260,
               .start = "POST /api HTTP/1.1\r\nHost: " + wallet_->host() + "\r\nX-Pad: ",
               .more = "x",
               .every = std::chrono::milliseconds(5000)});
  const auto t0 = Clock::now();
  double slowest = 0;
  long most_threads = 0;
  int polls = 0;
  while (SecondsSince(t0) < 75) {
    double seconds = 0;
    EXPECT_TRUE(PagePollAnswered(*wallet_, ++polls, seconds)) << "poll " << polls << " at " << SecondsSince(t0) << " s";
    slowest = std::max(slowest, seconds);
    most_threads = std::max(most_threads, ReadProcessFigures(wallet_->pid()).threads);
    std::this_thread::sleep_for(std::chrono::seconds(8));
  }
  std::printf("slow flood: %ld + %ld connections opened, %ld + %ld closed by the server; %d polls, slowest %.3f s; "
              "threads %ld before, at most %ld during\n",
              bodies.opened(), heads.opened(), bodies.closed_by_server(), heads.closed_by_server(), polls, slowest,
              before.threads, most_threads);
  EXPECT_LT(slowest, 5.0);
  // The server's own thread count does not grow with connections (a few for the page's calls).
  EXPECT_LE(most_threads, before.threads + 4);
  // Slow bodies are refused at once; slow heads are cut at their deadline.
  EXPECT_GE(bodies.closed_by_server(), 260);
  EXPECT_GE(heads.closed_by_server(), 260);
  EXPECT_FALSE(wallet_->WaitExit(0)) << wallet_->err();
}

// Heads are bounded in bytes and in lines: beyond either, 400 and the connection ends.
TEST_F(BrowserAttack, RequestHeadsAreBoundedInBytesAndLines) {
  StartWallet();
  const std::string target = "/?t=" + wallet_->token();
  const auto lines = [](int n, std::size_t width) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("X-Pad-" + std::to_string(i) + ": " + std::string(width, 'a'));
    return out;
  };
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    int status;
  } cases[] = {
      {"98 lines, 30 KB in all", lines(98, 290), 200},
      {"101 short lines", lines(101, 1), 400},
      {"one line of 40 KB", lines(1, 40 * 1024), 400},
      {"four lines of 9 KB", lines(4, 9 * 1024), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpConnection conn(wallet_->port());
    auto res = conn.Exchange(RawRequest("GET", target, wallet_->host(), c.extra));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.status == 400) {
      EXPECT_EQ(res->body, "bad request\n");
      EXPECT_TRUE(conn.ClosedByPeer(5000));
    }
  }
}

// 8 KB header lines as fast as the sockets take them, from 64 connections for 8 seconds, without
// the token: the memory taken returns near where it started.
TEST_F(BrowserAttack, AHeaderFloodLeavesNoMemoryBehind) {
  StartWallet();
  ASSERT_TRUE(wallet_->Call(R"({"id":1,"method":"state"})"));
  const ProcessFigures before = ReadProcessFigures(wallet_->pid());
  long most_threads = 0;
  {
    Flood flood({.port = wallet_->port(),
                 .connections = 64,
                 .start = "GET / HTTP/1.1\r\nHost: " + wallet_->host() + "\r\n",
                 .more = "X-Pad: " + std::string(8 * 1024, 'a') + "\r\n",
                 .every = std::chrono::milliseconds(0),
                 .reopen_after = std::chrono::milliseconds(0)});
    const auto t0 = Clock::now();
    while (SecondsSince(t0) < 8) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      most_threads = std::max(most_threads, ReadProcessFigures(wallet_->pid()).threads);
    }
    std::printf("header flood: %ld connections opened, %ld closed by the server\n", flood.opened(),
                flood.closed_by_server());
    EXPECT_GT(flood.closed_by_server(), 64);
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  double seconds = 0;
  EXPECT_TRUE(PagePollAnswered(*wallet_, 2, seconds));
  const ProcessFigures after = ReadProcessFigures(wallet_->pid());
  std::printf("header flood: RSS %ld KiB before, peak %ld KiB, %ld KiB after; threads %ld before, at most %ld\n",
              before.rss_kib, after.peak_rss_kib, after.rss_kib, before.threads, most_threads);
  if (kJudgeMemory) {
    EXPECT_LE(after.rss_kib, before.rss_kib + kLeftKiB);
    EXPECT_LE(after.peak_rss_kib, before.rss_kib + kPeakKiB);
  }
  EXPECT_LE(most_threads, before.threads + 2);
}

// The listener is the program's alone: another socket cannot bind its port, whatever options
// it sets.
TEST_F(BrowserAttack, NoSecondListenerCanBindThePort) {
  StartWallet();
  struct Case {
    const char* what;
    bool reuse_address, reuse_port;
  } cases[] = {{"plain", false, false}, {"SO_REUSEADDR", true, false}, {"SO_REUSEPORT", false, true},
               {"both", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int on = 1;
    if (c.reuse_address) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (c.reuse_port) setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(wallet_->port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const int err = errno;
    close(fd);
    EXPECT_NE(bound, 0);
    EXPECT_EQ(err, EADDRINUSE);
  }
  auto reply = wallet_->Call(R"({"id":1,"method":"state"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

// Several requests in one write get their answers in order, on the same connection; one that
// asks for the connection to end is answered last.
TEST_F(BrowserAttack, PipelinedRequestsAreAnsweredInOrder) {
  StartWallet();
  const std::string page = RawRequest("GET", "/?t=" + wallet_->token(), wallet_->host());
  const std::string refused = RawRequest("GET", "/api", wallet_->host());
  HttpConnection conn(wallet_->port());
  ASSERT_TRUE(conn.Send(ApiRequest(R"({"id":1,"method":"state"})") + page + refused +
                        ApiRequest(R"({"id":2,"method":"checkAmount"})") +
                        ApiRequest(R"({"id":3,"method":"state"})", {"Connection: close"}) +
                        ApiRequest(R"({"id":4,"method":"state"})")));
  const auto t0 = Clock::now();
  auto first = conn.Read(5000), second = conn.Read(5000), third = conn.Read(5000), fourth = conn.Read(5000),
       fifth = conn.Read(5000);
  ASSERT_TRUE(first && second && third && fourth && fifth);
  EXPECT_LT(SecondsSince(t0), 5.0);
  EXPECT_EQ(first->body.rfind(R"({"id":1,)", 0), 0u) << first->body;
  EXPECT_EQ(second->status, 200);
  EXPECT_NE(second->body.find("QEL_TOKEN"), std::string::npos);
  EXPECT_EQ(third->status, 403);
  EXPECT_EQ(fourth->body.rfind(R"({"id":2,)", 0), 0u) << fourth->body;
  EXPECT_EQ(fifth->body.rfind(R"({"id":3,)", 0), 0u) << fifth->body;
  EXPECT_EQ(fifth->header("Connection"), "close");
  EXPECT_TRUE(conn.ClosedByPeer(5000));  // the fourth call is never answered
}

// A request with a declared body on a route that takes none gets one answer and the connection
// ends: the body, itself a request, is never answered or run.
TEST_F(BrowserAttack, ABodyThatIsARequestIsNeverTakenForOne) {
  StartWallet();
  const std::string set_fee = ApiRequest(R"({"id":7,"method":"setFee","params":{"fee":"0.5"}})");
  struct Case {
    const char* what;
    std::string method, target;
    int status;
  } cases[] = {
      {"GET of the page", "GET", "/?t=" + wallet_->token(), 200},
      {"OPTIONS of the bridge", "OPTIONS", "/api", 403},
      {"GET of the bridge", "GET", "/api", 403},
      {"GET elsewhere", "GET", "/favicon.ico", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpConnection conn(wallet_->port());
    auto res = conn.Exchange(RawRequest(c.method, c.target, wallet_->host(), {}, set_fee));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_TRUE(conn.ClosedByPeer(5000));
    EXPECT_FALSE(conn.Read(500)) << "a second answer";
  }
  // The embedded setFee never ran: no settings were written.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "home" / "wallet-config.json"));
}

}  // namespace
}  // namespace qel::test
