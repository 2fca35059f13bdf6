// The Windows program's browser mode as a local attacker meets it: the real qel-wallet.exe under
// Wine (QEL_TEST_WALLET through QEL_TEST_LAUNCHER) serving on 127.0.0.1, reached from Linux over
// raw sockets. Every refusal of the Linux server must hold on the Windows one too; the replies'
// proofs and the sealed requests use the same keys as the page's WebCrypto.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/reply_proof.h"
#include "support/browser_session.h"
#include "support/page_seal.h"
#include "support/process.h"
#include "support/pty_process.h"
#include "util/hex.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string OnDriveZ(const fs::path& path) {
  std::string drive = "Z:" + path.string();
  std::replace(drive.begin(), drive.end(), '/', '\\');
  return drive;
}

std::string Launcher() {
  const char* launcher = std::getenv("QEL_TEST_LAUNCHER");
  return launcher != nullptr ? launcher : "";
}

std::string Exe() {
  const char* exe = std::getenv("QEL_TEST_WALLET");
  return exe != nullptr ? exe : "";
}


void ExpectNoCors(const HttpResponse& res) {
  for (const auto& [name, value] : res.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(lower.rfind("access-control-", 0), 0u) << name << ": " << value;
  }
}

// The URL in the file the program leaves for the browser (the desktop start prints nothing).
std::string UrlInRedirect(const fs::path& home) {
  std::error_code ec;
  if (!fs::exists(home / "open-wallet.html", ec)) return {};
  static const std::regex url_re(R"(url=(http://127\.0\.0\.1:\d+/\?t=[0-9a-f]+))");
  std::smatch m;
  const std::string text = ReadText(home / "open-wallet.html");
  return std::regex_search(text, m, url_re) ? std::string(m[1]) : std::string();
}

std::string WaitForRedirect(const fs::path& home, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const std::string url = UrlInRedirect(home);
    if (!url.empty() || Clock::now() >= deadline) return url;
    std::this_thread::sleep_for(200ms);
  }
}

// 127.0.0.1:PORT and the token of a page URL.
struct Address {
  std::string host;
  int port = 0;
  std::string token;
};
Address Parse(const std::string& url) {
  static const std::regex re(R"(http://(127\.0\.0\.1:(\d+))/\?t=([0-9a-f]+))");
  std::smatch m;
  if (!std::regex_search(url, m, re)) return {};
  return {m[1], std::stoi(m[2]), m[3]};
}

class WindowsBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Exe().ends_with(".exe")) << "QEL_TEST_WALLET must name qel-wallet.exe (make test-windows sets it)";
    fs::create_directories(dir_.path() / "home");
  }

  // The program in browser mode, with PATH holding an xdg-open of the test's own (it records what
  // it was asked to open), so that Wine's browser hand-off never starts a real browser.
  void Start(std::vector<std::string> words = {"-browser"}) {
    fs::create_directories(dir_.path() / "bin");
    WriteText(dir_.path() / "bin" / "xdg-open",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (dir_.path() / "opened").string() + "'\n");
    fs::permissions(dir_.path() / "bin" / "xdg-open", fs::perms::owner_all);
    BrowserWallet::Options options;
    options.program = Launcher().empty() ? Exe() : Launcher();
    options.words.clear();
    if (!Launcher().empty()) options.words.push_back(Exe());
    options.words.insert(options.words.end(), words.begin(), words.end());
    options.env = {{"QEL_HOME", OnDriveZ(home())},
                   {"PATH", (dir_.path() / "bin").string() + ":/usr/bin:/bin"},
                   {"QEL_NODE", std::nullopt}};
    wallet_ = std::make_unique<BrowserWallet>(options);
    ASSERT_TRUE(wallet_->started()) << wallet_->err();
  }

  fs::path home() const { return dir_.path() / "home"; }

  std::string ApiRequest(std::string_view body, std::vector<std::string> extra = {}) {
    std::vector<std::string> lines = {"Content-Type: application/json", "X-QEL-Token: " + wallet_->token()};
    lines.insert(lines.end(), extra.begin(), extra.end());
    return RawRequest("POST", "/api", wallet_->host(), lines, body);
  }

  TempDir dir_;
  std::unique_ptr<BrowserWallet> wallet_;
};

// Other names for the server, missing or wrong tokens, other origins and preflights: each refused
// with 403 and nothing that would let another site read an answer.
TEST_F(WindowsBrowser, RefusesWhatTheLinuxServerRefuses) {
  Start();
  const std::string call = R"({"id":41,"method":"checkAmount","params":{"amount":"1"}})";
  const std::string port = std::to_string(wallet_->port());
  struct Case {
    const char* what;
    std::string request;
  } cases[] = {
      {"no token", RawRequest("POST", "/api", wallet_->host(), {"Content-Type: application/json"}, call)},
      {"wrong token", RawRequest("POST", "/api", wallet_->host(), {"X-QEL-Token: " + std::string(48, '0')}, call)},
      {"token of another length", RawRequest("POST", "/api", wallet_->host(), {"X-QEL-Token: " + wallet_->token() + "0"}, call)},
      {"host written as localhost", RawRequest("POST", "/api", "localhost:" + port, {"X-QEL-Token: " + wallet_->token()}, call)},
      {"a rebinding name", RawRequest("POST", "/api", "evil.example:" + port, {"X-QEL-Token: " + wallet_->token()}, call)},
      {"foreign origin", ApiRequest(call, {"Origin: http://evil.example"})},
      {"origin of another port", ApiRequest(call, {"Origin: http://127.0.0.1:1"})},
      {"cross-site form POST",
       RawRequest("POST", "/api", wallet_->host(), {"Content-Type: text/plain", "Origin: http://evil.example"}, call)},
      {"OPTIONS preflight",
       RawRequest("OPTIONS", "/api", wallet_->host(),
                  {"Origin: http://evil.example", "Access-Control-Request-Method: POST",
                   "Access-Control-Request-Headers: x-qel-token"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpConnection conn(wallet_->port());
    auto res = conn.Exchange(c.request, 30000);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(res->body, "forbidden\n");
    EXPECT_EQ(res->body.find(wallet_->token()), std::string::npos);
    ExpectNoCors(*res);
  }
  // The page itself only for its own name and with the token.
  HttpConnection conn(wallet_->port());
  auto foreign = conn.Exchange(RawRequest("GET", "/?t=" + wallet_->token(), "evil.example:" + port), 30000);
  ASSERT_TRUE(foreign);
  EXPECT_NE(foreign->status, 200);
  EXPECT_EQ(foreign->body.find(wallet_->token()), std::string::npos);
  auto page = conn.Exchange(RawRequest("GET", "/?t=" + wallet_->token(), wallet_->host()), 30000);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->header("X-Frame-Options"), "DENY");
  EXPECT_NE(page->header("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_EQ(page->header("Cache-Control"), "no-store");
  // The page knows it is on Windows (its screenshot keys and window name are the system's).
  EXPECT_NE(page->body.find("window.QEL_WINDOWS=true;"), std::string::npos);
  ExpectNoCors(*page);
}

// A call with the access key the page sends and a nonce is answered with a proof the page checks;
// a sealed call (what carries a passphrase) opens with the system's AES-GCM, a tampered one never.
TEST_F(WindowsBrowser, ProofsAndSealedCallsMatchThePage) {
  Start();
  const std::string nonce = "00112233445566778899aabb";
  const std::string call = R"({"id":7,"method":"checkAmount","params":{"amount":"2.5"}})";
  HttpConnection conn(wallet_->port());
  auto plain = conn.Exchange(RawRequest("POST", "/api", wallet_->host(),
                                        {"Content-Type: application/json", "X-QEL-Token: " + host::AccessKey(wallet_->token()),
                                         std::string(host::kNonceHeader) + ": " + nonce},
                                        call),
                             30000);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->body.rfind(R"({"id":7,"ok":true)", 0), 0u) << plain->body;
  EXPECT_EQ(plain->header(host::kProofHeader), host::ReplyProof(wallet_->token(), nonce, plain->body));
  ExpectNoCors(*plain);

  const std::string nonce2 = "aabbccddeeff001122334455";
  const std::string sealed = SealAsThePageDoes(wallet_->token(), nonce2, call);
  auto opened = conn.Exchange(ApiRequest(sealed, {std::string(host::kNonceHeader) + ": " + nonce2,
                                                  std::string(host::kSealHeader) + ": 1"}),
                              30000);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status, 200);
  EXPECT_EQ(opened->body.rfind(R"({"id":7,"ok":true)", 0), 0u) << opened->body;
  EXPECT_EQ(opened->header(host::kProofHeader), host::ReplyProof(wallet_->token(), nonce2, opened->body));

  std::string tampered = sealed;
  tampered[3] = static_cast<char>(tampered[3] ^ 1);
  HttpConnection conn2(wallet_->port());
  auto refused = conn2.Exchange(ApiRequest(tampered, {std::string(host::kNonceHeader) + ": " + nonce2,
                                                      std::string(host::kSealHeader) + ": 1"}),
                                30000);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body.find(R"("ok":true)"), std::string::npos);
}

// A head trickling in a byte at a time is cut at the request deadline (ten seconds), and the page
// is answered meanwhile; the slow connection gets no answer it could use.
TEST_F(WindowsBrowser, ASlowHeadIsCutAndDoesNotStallThePage) {
  Start();
  HttpConnection slow(wallet_->port());
  ASSERT_TRUE(slow.connected());
  const std::string head = RawRequest("POST", "/api", wallet_->host(), {"X-QEL-Token: " + wallet_->token()}) +
                           std::string(200, 'x');
  const auto t0 = Clock::now();
  bool closed = false;
  for (std::size_t i = 0; i < head.size() && !closed; ++i) {
    if (!slow.Send(head.substr(i, 1))) closed = true;
    if (!closed && slow.ClosedByPeer(400)) closed = true;
    if (i == 3) {
      auto res = wallet_->Call(R"({"id":9,"method":"checkAmount","params":{"amount":"1"}})");
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
    }
    if (Clock::now() - t0 > 60s) break;
  }
  EXPECT_TRUE(closed) << "the connection was still open after a minute";
  EXPECT_GE(Clock::now() - t0, 9s);  // not before the deadline: a slow network is allowed that long
}

// A minute after the page's last call the program ends by itself, and the file that led to the
// page (with the run's token) goes with it. Slow by nature: the program keeps its real rule.
TEST_F(WindowsBrowser, EndsAMinuteAfterTheLastCallAndTakesTheRedirectAlong) {
  Start();
  ASSERT_FALSE(WaitForRedirect(home(), 60s).empty());
  auto reply = wallet_->Call(R"({"id":1,"method":"checkAmount","params":{"amount":"1"}})");
  ASSERT_TRUE(reply);
  const auto called = Clock::now();
  EXPECT_FALSE(wallet_->WaitExit(45000));
  const std::optional<int> status = wallet_->WaitExit(120000);
  const auto idle = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - called);
  ASSERT_TRUE(status) << "still running " << idle.count() << " s after the last call";
  EXPECT_EQ(*status, 0);
  EXPECT_GE(idle.count(), 55);
  EXPECT_NE(wallet_->err().find("The wallet page has been closed; exiting."), std::string::npos) << wallet_->err();
  EXPECT_FALSE(fs::exists(home() / "open-wallet.html"));
}

// The page is opened through a file that only leads to it: the token is in no program's command
// line while the browser is being started.
// A process's command line as /proc shows it; "" for one that ended while it was read (a stream
// would throw there).
std::string CommandLineOf(const fs::path& process) {
  const int fd = ::open((process / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

TEST_F(WindowsBrowser, TheTokenIsInNoCommandLine) {
  Start();
  const std::string token = wallet_->token();
  // The file is written after the address is printed.
  EXPECT_EQ(WaitForRedirect(home(), 60s), wallet_->url());
  for (int round = 0; round < 20; ++round) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string cmdline = CommandLineOf(entry.path());
      EXPECT_EQ(cmdline.find(token), std::string::npos) << "process " << name;
    }
    std::this_thread::sleep_for(100ms);
  }
  std::error_code ec;
  if (fs::exists(dir_.path() / "opened", ec)) {
    EXPECT_EQ(ReadText(dir_.path() / "opened").find(token), std::string::npos);
  }
}

// Started with no command word on a console it has to itself (as from the Start menu), the
// program gives the console up and serves the page: nothing about it appears on the console, and
// the page is reached through the file left for the browser.
TEST_F(WindowsBrowser, TheDesktopStartGivesTheConsoleUpAndServes) {
  std::vector<std::string> argv;
  if (!Launcher().empty()) argv.push_back(Launcher());
  argv.push_back(Exe());
  PtyProcess console(argv, {{"QEL_HOME", OnDriveZ(home())}, {"QEL_PASSPHRASE", std::nullopt}});
  console.ReadWithoutControlSequences();
  const std::string url = WaitForRedirect(home(), 60s);
  ASSERT_FALSE(url.empty()) << console.Screen();
  const Address at = Parse(url);
  HttpConnection conn(at.port);
  auto page = conn.Exchange(RawRequest("GET", "/?t=" + at.token, at.host), 30000);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  (void)console.WaitFor("127.0.0.1", 2s);
  EXPECT_EQ(console.Screen().find("127.0.0.1"), std::string::npos) << console.Screen();
}

// Started from a command prompt, the console is shared with it: with no word, or with "gui", the
// program keeps the console and says there that the wallet opens in the browser, and where.
TEST_F(WindowsBrowser, AtACommandPromptTheConsoleIsKept) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{}, std::vector<std::string>{"gui"}}) {
    SCOPED_TRACE(words.empty() ? "no word" : words[0]);
    std::vector<std::string> argv;
    if (!Launcher().empty()) argv.push_back(Launcher());
    argv.insert(argv.end(), {"cmd", "/c", OnDriveZ(Exe())});
    argv.insert(argv.end(), words.begin(), words.end());
    PtyProcess console(argv, {{"QEL_HOME", OnDriveZ(home())}, {"QEL_PASSPHRASE", std::nullopt}});
    console.ReadWithoutControlSequences();
    ASSERT_TRUE(console.WaitFor("(Ctrl+C here quits).", 60s)) << console.Screen();
    EXPECT_NE(console.Screen().find("the wallet opens in your web browser"), std::string::npos) << console.Screen();
    const Address at = Parse(console.Screen());
    ASSERT_NE(at.port, 0) << console.Screen();
    HttpConnection conn(at.port);
    auto page = conn.Exchange(RawRequest("GET", "/?t=" + at.token, at.host), 30000);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
  }
}

// The help names the browser as the graphical face on Windows, never a window it does not have.
TEST_F(WindowsBrowser, TheHelpSaysTheWalletOpensInTheBrowser) {
  std::vector<std::string> argv;
  if (!Launcher().empty()) argv.push_back(Launcher());
  argv.push_back(Exe());
  ProcessOptions options;
  options.env = {{"QEL_HOME", OnDriveZ(home())}};
  options.timeout_seconds = 180;
  for (const char* word : {"help", "gui"}) {
    std::vector<std::string> words = argv;
    words.push_back("help");
    if (std::string_view(word) == "gui") words.push_back("gui");
    const ProcessResult r = qel::test::Run(words, options);
    SCOPED_TRACE(word);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("open the wallet in your web browser (same as: gui)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("wallet window"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace qel::test
