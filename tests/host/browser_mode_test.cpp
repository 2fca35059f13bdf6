// The program in browser mode over HTTP, as a browser (or another program) meets it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <thread>
#include <string>

#include "browser_fixture.h"
#include "util/json.h"

namespace qel::test {
namespace {

const char* const kSecureHeaders[] = {"Cache-Control", "X-Frame-Options", "Referrer-Policy",
                                      "Content-Security-Policy"};

void ExpectRefusal(const std::optional<HttpResponse>& res, int status, std::string_view body) {
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, status);
  EXPECT_EQ(res->body, body);
  EXPECT_EQ(res->header("Content-Type"), "text/plain; charset=utf-8");
  for (const char* name : kSecureHeaders) EXPECT_FALSE(res->has_header(name)) << name;
  ExpectNoCors(*res);
}

void ExpectSecureHeaders(const HttpResponse& res) {
  EXPECT_EQ(res.header("Cache-Control"), "no-store");
  EXPECT_EQ(res.header("X-Frame-Options"), "DENY");
  EXPECT_EQ(res.header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(res.header("Content-Security-Policy"),
            "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
            "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  ExpectNoCors(res);
}

using BrowserMode = BrowserFixture;

// A refused request that declares a body is answered and its connection ended, the body never
// read; the next request then goes on a new connection. Without a body the connection stays.
std::optional<HttpResponse> ExchangeRefused(std::unique_ptr<HttpConnection>& conn, int port,
                                            const std::string& request) {
  auto res = conn->Exchange(request);
  const bool body = request.find("\r\nContent-Length: ") != std::string::npos &&
                    request.find("\r\nContent-Length: 0\r\n") == std::string::npos;
  if (res && body) {
    EXPECT_EQ(res->header("Connection"), "close");
    EXPECT_TRUE(conn->ClosedByPeer(5000));
    conn = std::make_unique<HttpConnection>(port);
  } else if (res) {
    EXPECT_FALSE(res->has_header("Connection"));
  }
  return res;
}

TEST_F(BrowserMode, PrintsTheURLAndHandsItToXdgOpen) {
  StartWallet(0);
  EXPECT_TRUE(std::regex_match(wallet_->url(), std::regex(R"(http://127\.0\.0\.1:\d+/\?t=[0-9a-f]{48})")));
  // Nothing claims that a browser opened: whether it did is known only later.
  EXPECT_EQ(wallet_->err(),
            "Opening the QEL wallet in your browser. If it does not open, open this address in your browser:\n  " +
                wallet_->url() + "\nThe wallet waits up to 30 minutes for its page to be opened (Ctrl+C here quits).\n");
  for (int i = 0; i < 100 && Opened().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // xdg-open gets a file of this user's that leads on to the URL: the token is never in a
  // command line that other users can list.
  const std::string opened = Opened();
  EXPECT_EQ(opened.find(wallet_->token()), std::string::npos) << opened;
  const std::filesystem::path redirect = dir_ / "home" / "open-wallet.html";
  EXPECT_EQ(opened, redirect.string() + "\n");
  struct stat st {};
  ASSERT_EQ(stat(redirect.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(ReadText(redirect).find("<meta http-equiv=\"refresh\" content=\"0;url=" + wallet_->url() + "\">"),
            std::string::npos);

  // A second run gets a token of its own.
  BrowserRun other;
  other.StartWallet(0);
  EXPECT_NE(other.wallet_->token(), wallet_->token());
}

// No command word (flags aside), or "gui" with anything after it, starts the graphical face,
// which is browser mode until there is a window.
TEST(GraphicalFace, StartsBrowserModeForNoWordsAndForGui) {
  for (const auto& words : std::vector<std::vector<std::string>>{
           {}, {"-browser"}, {"-json", "--debug-ui"}, {"gui"}, {"gui", "version"}, {"--"}}) {
    BrowserRun run;
    run.StartWallet(0, words);
    ASSERT_TRUE(run.wallet_) << ::testing::PrintToString(words);
    // Without -browser the window is tried first; with no display it says why, then the browser.
    const std::string err = run.wallet_->err();
    const bool browser_flag = std::find(words.begin(), words.end(), "-browser") != words.end();
    const std::string opening = "Opening the QEL wallet in your browser.";
    const std::string first = browser_flag ? opening
                                           : "The wallet window cannot open: there is no display to show a window on "
                                             "(DISPLAY is not set).\n" + opening;
    EXPECT_EQ(err.rfind(first, 0), 0u) << err;
    auto reply = run.wallet_->Call(R"({"id":9,"method":"checkAmount"})");
    ASSERT_TRUE(reply) << ::testing::PrintToString(words);
    EXPECT_EQ(reply->status, 200);
  }
}

TEST_F(BrowserMode, ABrowserThatCannotBeOpenedLeavesTheServerRunning) {
  StartWallet(3);
  EXPECT_TRUE(wallet_->WaitForErr("Could not open a browser: xdg-open ended with status 3\n", 10000))
      << wallet_->err();
  auto reply = wallet_->Call(R"({"id":1,"method":"checkAmount"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

TEST_F(BrowserMode, NoXdgOpenAtAll) {
  StartWallet(std::nullopt);
  EXPECT_TRUE(wallet_->WaitForErr("(Ctrl+C here quits).\n"
                                  "Could not open a browser: could not start xdg-open: No such file or directory\n",
                                  10000))
      << wallet_->err();
  auto reply = wallet_->Call(R"({"id":1,"method":"state"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

TEST_F(BrowserMode, PageRoute) {
  StartWallet();
  HttpConnection conn(wallet_->port());
  const std::string target = "/?t=" + wallet_->token();

  auto page = conn.Exchange(RawRequest("GET", target, wallet_->host()));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->header("Content-Type"), "text/html; charset=utf-8");
  ExpectSecureHeaders(*page);
  EXPECT_NE(page->body.find("<script>window.QEL_NATIVE=false;window.QEL_TOKEN=\"" + wallet_->token() + "\";</script>"),
            std::string::npos);
  EXPECT_EQ(page->body.find("<!--BOOT-->"), std::string::npos);
  // The page carries the state a `state` call answers, so that it boots without asking.
  const std::string marker = "<script>window.QEL_STATE=";
  const std::size_t at = page->body.find(marker);
  ASSERT_NE(at, std::string::npos);
  const std::size_t end = page->body.find(";</script>", at);
  auto carried = util::ParseJSON(page->body.substr(at + marker.size(), end - at - marker.size()));
  ASSERT_TRUE(carried);
  auto state = wallet_->Call(R"({"id":1,"method":"state"})");
  ASSERT_TRUE(state);
  auto asked = util::ParseJSON(state->body);
  ASSERT_TRUE(asked);
  EXPECT_EQ(*carried, asked->at("result"));

  BrowserRun other;
  other.StartWallet();
  const std::string localhost = "localhost:" + std::to_string(wallet_->port());
  struct Case {
    const char* what;
    std::string request;
  } bare[] = {
      {"another run's token", RawRequest("GET", "/?t=" + other.wallet_->token(), wallet_->host())},
      {"no t", RawRequest("GET", "/", wallet_->host())},
      {"empty t", RawRequest("GET", "/?t=", wallet_->host())},
  };
  // The page's address without this run's token: a 404 whose body leads to the printed address,
  // with nothing of the run in it and nothing it could load or run.
  for (const Case& c : bare) {
    SCOPED_TRACE(c.what);
    auto res = conn.Exchange(c.request);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(res->header("Content-Security-Policy"), "default-src 'none'");
    EXPECT_NE(res->body.find("the address is incomplete. Open the whole address that the wallet printed"),
              std::string::npos);
    EXPECT_EQ(res->body.find(wallet_->token()), std::string::npos);
    EXPECT_EQ(res->body.find("<script"), std::string::npos);
    ExpectNoCors(*res);
  }
  const Case cases[] = {
      {"host written as localhost", RawRequest("GET", target, localhost)},
      {"a bare address under another host", RawRequest("GET", "/", localhost)},
      {"/api/ with the token", RawRequest("POST", "/api/", wallet_->host(), {"X-QEL-Token: " + wallet_->token()}, "{}")},
      {"another path", RawRequest("GET", "/index.html?t=" + wallet_->token(), wallet_->host())},
  };
  auto kept = std::make_unique<HttpConnection>(wallet_->port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefusal(ExchangeRefused(kept, wallet_->port(), c.request), 404, "not found\n");
  }
}

TEST_F(BrowserMode, BridgeRoute) {
  StartWallet();
  // One kept connection for every case: a refusal without a body, a bad body or a long one
  // leaves it usable (a refusal with a body ends it; see ExchangeRefused).
  auto kept = std::make_unique<HttpConnection>(wallet_->port());
  HttpConnection conn(wallet_->port());
  const std::string localhost = "localhost:" + std::to_string(wallet_->port());
  const std::string call = R"({"id":41,"method":"checkAmount","params":{"amount":"1"}})";
  struct Refused {
    const char* what;
    std::string request;
  } refused[] = {
      {"GET", RawRequest("GET", "/api", wallet_->host(), {"X-QEL-Token: " + wallet_->token()})},
      {"OPTIONS preflight",
       RawRequest("OPTIONS", "/api", wallet_->host(),
                  {"Origin: http://evil.example", "Access-Control-Request-Method: POST",
                   "Access-Control-Request-Headers: x-qel-token"})},
      {"host written as localhost",
       RawRequest("POST", "/api", localhost, {"X-QEL-Token: " + wallet_->token()}, call)},
      {"foreign origin", ApiRequest(call, {"Origin: http://evil.example"})},
      {"origin of another port", ApiRequest(call, {"Origin: http://127.0.0.1:1"})},
      {"cross-site form POST", RawRequest("POST", "/api", wallet_->host(), {"Content-Type: text/plain", "Origin: http://evil.example"}, call)},
      {"text/plain without token", RawRequest("POST", "/api", wallet_->host(), {"Content-Type: text/plain"}, call)},
      {"wrong token", RawRequest("POST", "/api", wallet_->host(), {"X-QEL-Token: " + std::string(48, '0')}, call)},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    ExpectRefusal(ExchangeRefused(kept, wallet_->port(), c.request), 403, "forbidden\n");
  }

  struct Answered {
    const char* what;
    std::string request;
    std::string reply_start;
  } answered[] = {
      {"no origin", ApiRequest(call), R"({"id":41,)"},
      {"the page's own origin", ApiRequest(call, {"Origin: http://" + wallet_->host()}), R"({"id":41,)"},
      {"JSON followed by more text", ApiRequest(R"({"id":42,"method":"checkAmount"} {"id":43} trailing)"), R"({"id":42,)"},
      {"over 1 MiB, the JSON ending within it",
       ApiRequest(R"({"id":44,"method":"checkAmount"})" + std::string(1 << 20, ' ') + "tail"), R"({"id":44,)"},
      {"a method name with markup comes back escaped", ApiRequest(R"({"id":45,"method":"<b>&"})"),
       R"({"id":45,"ok":false,"error":"unknown method \"\u003cb\u003e\u0026\""})"},
  };
  for (const Answered& c : answered) {
    SCOPED_TRACE(c.what);
    auto res = conn.Exchange(c.request);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->header("Content-Type"), "application/json");
    ExpectSecureHeaders(*res);
    EXPECT_EQ(res->body.rfind(c.reply_start, 0), 0u) << res->body;
    EXPECT_EQ(res->body.back(), '\n');
    EXPECT_EQ(res->body.find_first_of("<>&"), std::string::npos) << res->body;
  }

  struct Bad {
    const char* what;
    std::string request;
  } bad[] = {
      {"empty body", ApiRequest("")},
      {"not JSON", ApiRequest("hello")},
      {"a JSON array", ApiRequest("[1]")},
      {"id as text", ApiRequest(R"({"id":"1","method":"state"})")},
      {"over 1 MiB, the JSON not ending within it",
       ApiRequest(R"({"id":46,"method":")" + std::string(1 << 20, 'm') + R"("})")},
      {"nested deeper than the decoder allows",
       ApiRequest(R"({"id":47,"params":)" + std::string(20000, '[') + std::string(20000, ']') + "}")},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.what);
    ExpectRefusal(conn.Exchange(c.request), 400, "bad request\n");
  }

  // The connection survived all of it.
  auto last = conn.Exchange(ApiRequest(call));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->status, 200);
}

TEST_F(BrowserMode, AStalledHeaderIsDroppedAfterTenSeconds) {
  StartWallet();
  HttpConnection conn(wallet_->port());
  ASSERT_TRUE(conn.Send("GET /?t=" + wallet_->token() + " HTTP/1.1\r\nHost: 127"));
  // Ten seconds for the header, then (after its 400) ten more as an idle kept connection.
  EXPECT_TRUE(conn.ClosedByPeer(45000));
  // Meanwhile and afterwards others are served.
  auto reply = wallet_->Call(R"({"id":1,"method":"state"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

// A page of another site whose name resolves to 127.0.0.1 (DNS rebinding) reaches the server
// with that name in Host; so do other spellings of the address. Only the exact host is served.
TEST_F(BrowserMode, OtherNamesForTheServerAreRefusedOnBothRoutes) {
  StartWallet();
  HttpConnection conn(wallet_->port());
  const std::string port = std::to_string(wallet_->port());
  const std::string names[] = {
      "rebind.example:" + port, "localhost:" + port,    "LOCALHOST:" + port,      "localhost.:" + port,
      "127.1:" + port,          "127.0.0.1.:" + port,   "[::ffff:127.0.0.1]:" + port, "[::1]:" + port,
      "2130706433:" + port,     "0x7f.0.0.1:" + port,   "127.000.000.001:" + port, "127.0.0.1:0" + port,
      "127.0.0.1:" + port + ".", "127.0.0.1",           "127.0.0.1:" + std::to_string(wallet_->port() == 1 ? 2 : 1),
      "127.0.0.2:" + port,      "127.0.0.1:" + port + "@rebind.example", "",
  };
  const std::string call = R"({"id":5,"method":"setFee","params":{"fee":"0.5"}})";
  auto kept = std::make_unique<HttpConnection>(wallet_->port());
  for (const std::string& name : names) {
    SCOPED_TRACE("Host: " + name);
    ExpectRefusal(conn.Exchange(RawRequest("GET", "/?t=" + wallet_->token(), name)), 404, "not found\n");
    ExpectRefusal(ExchangeRefused(kept, wallet_->port(), RawRequest("POST", "/api", name,
                                           {"Content-Type: application/json", "X-QEL-Token: " + wallet_->token()}, call)),
                  403, "forbidden\n");
  }
  // Nothing of it reached the bridge: no settings were written, which the same call through the
  // exact host does.
  const std::filesystem::path settings = dir_ / "home" / "wallet-config.json";
  EXPECT_FALSE(std::filesystem::exists(settings));
  auto res = conn.Exchange(ApiRequest(call));
  ASSERT_TRUE(res);
  EXPECT_TRUE(std::filesystem::exists(settings)) << res->body;
}

// Sends a header that never ends, a byte every 200 ms, until the server closes the connection;
// the seconds that took, or nullopt when it had not after give_up_seconds.
std::optional<double> SecondsUntilCut(HttpConnection& conn, std::string_view start, int give_up_seconds) {
  const auto t0 = std::chrono::steady_clock::now();
  const auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
  if (!conn.Send(start)) return seconds();
  while (seconds() < give_up_seconds) {
    if (!conn.Send("a") || conn.ClosedByPeer(200)) return seconds();
  }
  return std::nullopt;
}

std::size_t OpenDescriptors(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

// Each byte comes within the library's ten seconds for one read, yet the headers as a whole are
// due within ten seconds of the connection waiting for a request: at connect, and after an answer.
TEST_F(BrowserMode, AHeaderTricklingInIsCutAtTheLimit) {
  StartWallet();
  const std::size_t descriptors = OpenDescriptors(wallet_->pid());
  const std::string start = "GET /?t=" + wallet_->token() + " HTTP/1.1\r\nHost: " + wallet_->host() + "\r\nX-Pad: ";
  std::optional<double> fresh, kept;
  std::thread first([&] {
    HttpConnection conn(wallet_->port());
    fresh = SecondsUntilCut(conn, start, 30);
  });
  HttpConnection conn(wallet_->port());
  ASSERT_TRUE(conn.Exchange(ApiRequest(R"({"id":1,"method":"state"})")));
  kept = SecondsUntilCut(conn, start, 30);
  first.join();
  ASSERT_TRUE(fresh) << "a fresh connection was still open after 30 s";
  ASSERT_TRUE(kept) << "a kept connection was still open after 30 s";
  std::printf("header trickle cut after %.1f s (fresh connection), %.1f s (after an answer)\n", *fresh, *kept);
  EXPECT_GE(*fresh, 9.5);
  EXPECT_GE(*kept, 9.5);
  // The page's calls are served meanwhile and afterwards.
  auto reply = wallet_->Call(R"({"id":2,"method":"state"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  // Every connection's descriptors went with it (one of the start's may have gone too).
  for (int i = 0; i < 50 && OpenDescriptors(wallet_->pid()) > descriptors; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LE(OpenDescriptors(wallet_->pid()), descriptors);
}

// The token opens the wallet to whoever has it: while xdg-open (or a browser it starts) runs,
// other users can list every command line, so the token must be in none of them; and no file
// that others may read holds it.
TEST_F(BrowserMode, TheTokenIsInNoCommandLineAndNoReadableFile) {
  xdg_open_seconds = 5;
  StartWallet();
  for (int i = 0; i < 100 && Opened().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(Opened().empty()) << "xdg-open was not started";
  int xdg_open_seen = 0;
  for (const auto& proc : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = proc.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // Empty for a process that ended meanwhile.
    const std::string cmdline = ReadText(proc.path() / "cmdline");
    if (cmdline.find("xdg-open") != std::string::npos) ++xdg_open_seen;
    EXPECT_EQ(cmdline.find(wallet_->token()), std::string::npos) << "process " << pid << ": " << cmdline;
  }
  EXPECT_GE(xdg_open_seen, 1) << "xdg-open ended before the process list was read";

  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
    if (!entry.is_regular_file()) continue;
    if (ReadText(entry.path()).find(wallet_->token()) == std::string::npos) continue;
    EXPECT_EQ(entry.path(), dir_ / "home" / "open-wallet.html") << "the token is in another file too";
    struct stat st {};
    ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << entry.path();
  }
}

// Without the file that leads to the URL, nothing is opened: the URL itself would put the token
// on xdg-open's command line. The console still has it.
TEST_F(BrowserMode, NoBrowserIsOpenedWhenTheRedirectCannotBeWritten) {
  std::filesystem::create_directories(dir_ / "home" / "open-wallet.html");
  StartWallet();
  EXPECT_TRUE(wallet_->WaitForErr("(Ctrl+C here quits).\n"
                                  "Could not open a browser: could not write the page that leads to the wallet: ",
                                  10000))
      << wallet_->err();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Opened(), "");
  auto reply = wallet_->Call(R"({"id":1,"method":"state"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

// The file that leads to the page holds the run's token: a stale one from an earlier run is not
// left in place, this run's goes when the run ends (Ctrl+C or a request to end), and a run never
// removes a file that a later run wrote.
TEST(RedirectPage, LivesOnlyAsLongAsItsRun) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    BrowserRun run;
    const std::filesystem::path redirect = run.dir_ / "home" / "open-wallet.html";
    const std::string stale = "<meta http-equiv=\"refresh\" content=\"0;url=http://127.0.0.1:1/?t=" +
                              std::string(48, 'd') + "\">\n";
    std::filesystem::create_directories(run.dir_ / "home");
    WriteText(redirect, stale);
    run.StartWallet(0);
    for (int i = 0; i < 100 && run.Opened().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string text = ReadText(redirect);
    EXPECT_EQ(text.find(std::string(48, 'd')), std::string::npos) << text;
    EXPECT_NE(text.find(run.wallet_->token()), std::string::npos) << text;

    // A second run on the same folder replaces the file; the first one's end leaves it alone.
    BrowserWallet::Options options;
    options.home = run.dir_ / "home";
    options.env = {{"PATH", (run.dir_ / "bin").string() + ":/usr/bin:/bin"}, {"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt}};
    BrowserWallet second(options);
    ASSERT_TRUE(second.started()) << second.err();
    for (int i = 0; i < 100 && ReadText(redirect).find(second.token()) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(kill(run.wallet_->pid(), sig), 0);
    const std::optional<int> first_status = run.wallet_->WaitExit(10000);
    ASSERT_TRUE(first_status);
    EXPECT_EQ(*first_status, 128 + sig);
    EXPECT_NE(ReadText(redirect).find(second.token()), std::string::npos);

    ASSERT_EQ(kill(second.pid(), sig), 0);
    const std::optional<int> second_status = second.WaitExit(10000);
    ASSERT_TRUE(second_status);
    EXPECT_EQ(*second_status, 128 + sig);
    EXPECT_FALSE(std::filesystem::exists(redirect));
  }
}

}  // namespace
}  // namespace qel::test
