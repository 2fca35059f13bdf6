// The wallet window on a virtual display: the real program against the test node, and the
// window's web view on its own with a page that tries to leave and to load from the network.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/file_dialog.h"
#include "platform/gtk/ui_thread.h"
#include "platform/gtk/web_window.h"
#include "support/browser_session.h"
#include "support/process.h"
#include "testnode/testnode.h"
#include "window/x11_probe.h"

extern char** environ;

namespace qel::test {
namespace {

using namespace std::chrono_literals;

// The wallet started in the background with its standard error in a file.
class Wallet {
 public:
  Wallet(const std::vector<std::string>& words, const std::map<std::string, std::optional<std::string>>& env,
         const std::filesystem::path& err_file)
      : err_file_(err_file) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      vars[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
    }
    for (const auto& [k, v] : env) {
      if (v) vars[k] = *v;
      else vars.erase(k);
    }
    std::vector<std::string> env_text, argv = {QEL_WALLET_BIN};
    for (const auto& [k, v] : vars) env_text.push_back(k + "=" + v);
    argv.insert(argv.end(), words.begin(), words.end());
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> a, e;
      for (auto& s : argv) a.push_back(s.data());
      for (auto& s : env_text) e.push_back(s.data());
      a.push_back(nullptr);
      e.push_back(nullptr);
      if (!freopen(err_file.c_str(), "w", stderr) || !freopen("/dev/null", "r", stdin)) _exit(127);
      execve(a[0], a.data(), e.data());
      _exit(127);
    }
  }
  ~Wallet() {
    if (!status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string err() const { return ReadText(err_file_); }
  bool WaitForErr(const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (err().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
  std::optional<int> WaitExit(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!status_ && std::chrono::steady_clock::now() < end) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      else std::this_thread::sleep_for(50ms);
    }
    return status_;
  }

 private:
  std::filesystem::path err_file_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run (tests/window/run_under_xvfb.sh)";
    ASSERT_TRUE(node_.Start());
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(dir_ / "bin");
    // An xdg-open that only notes what it was asked to open.
    WriteText(dir_ / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (dir_ / "opened").string() + "'\n");
    std::filesystem::permissions(dir_ / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    ProcessOptions made;
    made.env = {{"QEL_PASSPHRASE", "window test passphrase"}};
    ASSERT_EQ(RunWallet({"new"}, dir_ / "home", made).status, 0);
  }

  std::map<std::string, std::optional<std::string>> Env() {
    return {{"QEL_HOME", (dir_ / "home").string()},
            {"PATH", (dir_ / "bin").string() + ":/usr/bin:/bin"},
            {"WAYLAND_DISPLAY", std::nullopt}};
  }

  // True once the page's recent list reached the node, within 30 s.
  bool WaitForRecentList() {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (node_.RequestCount("getrecent") == 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(100ms);
    }
    return node_.RequestCount("getrecent") > 0;
  }

  testnode::TestNode node_;
  TempDir dir_;
};

TEST_F(WindowTest, OpensShowsThePageAnswersItsCallsAndClosesWithStatusZero) {
  Wallet wallet({"-node", node_.RPCURL()}, Env(), dir_ / "err");
  const std::optional<X11Window> window = WaitForWindow("QEL Wallet", 30000);
  ASSERT_TRUE(window) << wallet.err();
  EXPECT_EQ(window->min_width, 860);
  EXPECT_EQ(window->min_height, 580);
  EXPECT_TRUE(window->has_icon);

  // The program reads the first status while the window opens; the page takes it through the
  // binding and asks for its recent list only with that reply in hand, so a "getrecent" at the
  // node means a call went out through the binding and its reply came back.
  ASSERT_TRUE(WaitForRecentList()) << "the page's recent list never reached the node\n" << wallet.err();

  ASSERT_TRUE(RequestClose(window->id));
  EXPECT_EQ(wallet.WaitExit(15s), std::optional<int>(0)) << wallet.err();
  EXPECT_EQ(wallet.err().find("browser"), std::string::npos) << wallet.err();
}

TEST_F(WindowTest, WithoutADisplaySaysWhyAndServesBrowserMode) {
  auto env = Env();
  env["DISPLAY"] = std::nullopt;
  Wallet wallet({"-node", node_.RPCURL()}, env, dir_ / "err");
  ASSERT_TRUE(wallet.WaitForErr("http://127.0.0.1:", 30s)) << wallet.err();
  const std::string err = wallet.err();
  EXPECT_NE(err.find("The wallet window cannot open: there is no display to show a window on (DISPLAY is not set)."),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Opening the QEL wallet in your browser."), std::string::npos) << err;
}

// "qel-wallet browser" and "qel-wallet gui browser" mean "gui -browser": with a display at hand
// they still serve the page to the browser and open no window.
TEST_F(WindowTest, TheWordBrowserServesTheBrowserEvenWithADisplay) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{"browser"}, {"gui", "browser"}}) {
    SCOPED_TRACE(words.back());
    std::vector<std::string> args = {"-node", node_.RPCURL()};
    args.insert(args.end(), words.begin(), words.end());
    Wallet wallet(args, Env(), dir_ / "err");
    ASSERT_TRUE(wallet.WaitForErr("http://127.0.0.1:", 30s)) << wallet.err();
    EXPECT_EQ(wallet.err().find("window cannot open"), std::string::npos) << wallet.err();
    EXPECT_FALSE(WaitForWindow("QEL Wallet", 1500)) << "a window opened";
  }
}

std::string xclip(const std::vector<std::string>& args, int* status = nullptr) {
  std::vector<std::string> argv = {"/usr/bin/xclip", "-selection", "clipboard"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions o;
  o.timeout_seconds = 10;
  ProcessResult r = Run(argv, o);
  if (status) *status = r.status;
  if (status == nullptr && r.status != 0) ADD_FAILURE() << "xclip: status " << r.status << ": " << r.err;
  return r.out;
}

TEST_F(WindowTest, ClipboardSetReadBackAndClearedInBrowserMode) {
  if (!std::filesystem::exists("/usr/bin/xclip")) GTEST_SKIP() << "xclip is not installed";
  BrowserWallet::Options options;
  options.home = dir_ / "home";
  options.env = Env();
  BrowserWallet wallet(options);
  ASSERT_TRUE(wallet.started()) << wallet.err();

  auto call = [&](const std::string& text) {
    std::optional<HttpResponse> res =
        wallet.Call(R"({"id":7,"method":"clipboard","params":{"text":)" + text + "}}");
    return res ? res->body : std::string("no answer");
  };
  EXPECT_EQ(call("\"0xabc \\u00e9\""), "{\"id\":7,\"ok\":true,\"result\":true}\n");
  EXPECT_EQ(xclip({"-o"}), "0xabc \xc3\xa9");

  EXPECT_EQ(call("\"\""), "{\"id\":7,\"ok\":true,\"result\":true}\n");
  int status = 0;
  const std::string after = xclip({"-o"}, &status);
  EXPECT_TRUE(status != 0 || after.empty()) << "still on the clipboard: " << after;
}

// A listener that only counts the connections made to it.
class CountingListener {
 public:
  CountingListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
          const int c = accept(fd_, nullptr, nullptr);
          if (c >= 0) {
            // WebKit may open a connection ahead of a navigation it then refuses; what counts
            // is whether anything was asked for on it.
            char buf[256];
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 1000) > 0 && read(c, buf, sizeof buf) > 0) ++count_;
            close(c);
          }
        }
      }
    });
  }
  ~CountingListener() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  int count() const { return count_; }  // connections that carried a request

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

TEST(WebWindowTest, PageCannotLeaveNorLoadFromTheNetwork) {
  ASSERT_TRUE(platform::gtk::InitOnThisThread());
  CountingListener listener;
  const std::string base = "http://127.0.0.1:" + std::to_string(listener.port());
  platform::gtk::WebWindowOptions options;
  options.title = "Window test";
  options.html =
      "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"" + base + "/style.css\"></head><body>"
      "<img id=\"remote\" src=\"" + base + "/remote.png\">"
      "<img id=\"inline\" src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\">"
      "<a id=\"away\" href=\"" + base + "/away\">away</a>"
      "<script>"
      "fetch('" + base + "/fetch').catch(() => {});"
      "setTimeout(() => { document.getElementById('away').click(); }, 300);"
      "setTimeout(() => { location.href = '" + base + "/scripted'; }, 600);"
      "setTimeout(() => { __qelCall(1, 'report', { href: location.href,"
      "  remote: document.getElementById('remote').naturalWidth }); }, 1500);"
      "</script></body></html>";
  std::vector<std::string> calls, links;
  platform::gtk::WebWindow* shown = nullptr;
  options.on_call = [&](const std::string& json) {
    calls.push_back(json);
    if (shown) gtk_widget_destroy(GTK_WIDGET(shown->window()));
  };
  options.on_web_link = [&](const std::string& url) { links.push_back(url); };
  auto made = platform::gtk::WebWindow::Create(options);
  ASSERT_TRUE(made);
  shown = made->get();
  // A page that never reports would hang the test: give up after 20 s.
  g_timeout_add_seconds(20, [](gpointer w) -> gboolean { gtk_widget_destroy(GTK_WIDGET(w)); return G_SOURCE_REMOVE; },
                        shown->window());
  (void)shown->Run();

  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], R"({"id":1,"method":"report","params":{"href":"about:blank","remote":0}})");
  EXPECT_EQ(links, (std::vector<std::string>{base + "/away", base + "/scripted"}));
  EXPECT_EQ(listener.count(), 0) << "the page asked the network for something";
}

// Until the document paints its own background the window shows the one it was given, not
// WebKit's white: a document that paints nothing is seen in that colour.
TEST(WebWindowTest, ShowsItsBackgroundBeforeThePagePaints) {
  ASSERT_TRUE(platform::gtk::InitOnThisThread());
  platform::gtk::WebWindowOptions options;
  options.title = "Background test";
  options.background = "#0a0e13";
  options.html = "<!DOCTYPE html><html><body><script>"
                 "setTimeout(() => __qelCall(1, 'painted', null), 1500);"
                 "</script></body></html>";
  std::vector<unsigned> seen;
  platform::gtk::WebWindow* shown = nullptr;
  options.on_call = [&](const std::string&) {
    GtkWidget* w = GTK_WIDGET(shown->window());
    GdkWindow* gw = gtk_widget_get_window(w);
    const int width = gdk_window_get_width(gw), height = gdk_window_get_height(gw);
    // The middle and two corners of the window's content.
    for (const auto& [x, y] : {std::pair{width / 2, height / 2}, std::pair{10, 10}, std::pair{width - 10, height - 10}}) {
      if (GdkPixbuf* px = gdk_pixbuf_get_from_window(gw, x, y, 1, 1)) {
        const guchar* p = gdk_pixbuf_get_pixels(px);
        seen.push_back((unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2]);
        g_object_unref(px);
      }
    }
    gtk_widget_destroy(w);
  };
  auto made = platform::gtk::WebWindow::Create(options);
  ASSERT_TRUE(made);
  shown = made->get();
  g_timeout_add_seconds(30, [](gpointer w) -> gboolean { gtk_widget_destroy(GTK_WIDGET(w)); return G_SOURCE_REMOVE; },
                        shown->window());
  (void)shown->Run();
  EXPECT_EQ(seen, (std::vector<unsigned>{0x0a0e13, 0x0a0e13, 0x0a0e13}));
}

// The program's -debug-ui reaches the window: a right-click on the wallet page opens the context
// menu (with the inspector) only then.
TEST_F(WindowTest, ContextMenuOnlyWithDebugUi) {
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "with -debug-ui" : "without -debug-ui");
    std::vector<std::string> words = {"-node", node_.RPCURL()};
    if (debug) words.insert(words.begin(), "-debug-ui");
    auto env = Env();
    env["GDK_CORE_DEVICE_EVENTS"] = "1";
    node_.ClearLog();
    Wallet wallet(words, env, dir_ / "err");
    const std::optional<X11Window> window = WaitForWindow("QEL Wallet", 30000);
    ASSERT_TRUE(window) << wallet.err();
    ASSERT_TRUE(WaitForRecentList()) << "the page never started\n" << wallet.err();

    const int before = MappedPopups();
    ASSERT_TRUE(RightClick(window->id, 300, 300));
    int after = before;
    for (int i = 0; i < 30 && after == before; ++i) {
      std::this_thread::sleep_for(100ms);
      after = MappedPopups();
    }
    EXPECT_EQ(after > before, debug) << before << " pop-ups before the click, " << after << " after";
    // An open menu holds the pointer; the window goes with the program (the Wallet's destructor).
    if (!debug) {
      ASSERT_TRUE(RequestClose(window->id));
      EXPECT_EQ(wallet.WaitExit(15s), std::optional<int>(0)) << wallet.err();
    }
  }
}

// What a right-click on a page in the window led to.
struct RightClick {
  bool page_saw = false;  // the page got its contextmenu event: the click did arrive
  bool menu = false;      // a context menu was about to open
  bool inspect = false;   // ... and it offered "Inspect Element"
};

// Sends a right button press and release to the web view, as the display server delivers them.
void SendRightClick(GtkWidget* view) {
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view)));
  for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = event->button.y = 40;
    event->button.button = 3;
    gdk_event_set_device(event, pointer);
    gtk_widget_event(view, event);
    gdk_event_free(event);
  }
}

RightClick RightClickPage(bool debug) {
  platform::gtk::WebWindowOptions options;
  options.title = "Window test";
  options.debug = debug;
  options.html =
      "<!DOCTYPE html><html><body style=\"margin:0\"><div style=\"width:100vw;height:100vh\">page</div><script>"
      "document.addEventListener('contextmenu', () => __qelCall(2, 'contextmenu', null));"
      "window.addEventListener('load', () => __qelCall(1, 'ready', null));"
      "</script></body></html>";
  RightClick seen;
  GtkWidget* view = nullptr;
  platform::gtk::WebWindow* shown = nullptr;
  const auto later = [](guint ms, std::function<void()> fn) {
    g_timeout_add(ms, [](gpointer p) -> gboolean {
      std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
      (*f)();
      return G_SOURCE_REMOVE;
    }, new std::function<void()>(std::move(fn)));
  };
  options.on_call = [&](const std::string& json) {
    if (json.find("\"ready\"") != std::string::npos) {
      later(300, [&] { SendRightClick(view); });
    } else {
      seen.page_saw = true;
      // The menu's signal follows the page's event; give it time before closing.
      later(700, [&] { gtk_widget_destroy(GTK_WIDGET(shown->window())); });
    }
  };
  auto made = platform::gtk::WebWindow::Create(options);
  if (!made) return seen;
  shown = made->get();
  view = gtk_bin_get_child(GTK_BIN(shown->window()));
  // Runs after the window's own handler, and only when that one let the menu through. The test
  // only looks at the menu; it never shows it.
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer data) -> gboolean {
                     auto* s = static_cast<RightClick*>(data);
                     s->menu = true;
                     for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
                       if (webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(l->data)) ==
                           WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) {
                         s->inspect = true;
                       }
                     }
                     return TRUE;
                   }),
                   &seen);
  g_timeout_add_seconds(20, [](gpointer w) -> gboolean { gtk_widget_destroy(GTK_WIDGET(w)); return G_SOURCE_REMOVE; },
                        shown->window());
  (void)shown->Run();
  return seen;
}

TEST(WebWindowTest, DeveloperToolsOnlyInDebugMode) {
  ASSERT_TRUE(platform::gtk::InitOnThisThread());
  const RightClick plain = RightClickPage(false);
  EXPECT_TRUE(plain.page_saw) << "the right-click never reached the page";
  EXPECT_FALSE(plain.menu);
  EXPECT_FALSE(plain.inspect);

  const RightClick debug = RightClickPage(true);
  EXPECT_TRUE(debug.page_saw) << "the right-click never reached the page";
  EXPECT_TRUE(debug.menu);
  EXPECT_TRUE(debug.inspect);
}

// The save dialog as the user answers it: every answer is given to the next dialog that shows
// (the chooser, or the question whether to replace a file), one at a time. Who asks about
// replacing (the chooser itself or the program after adding the extension) depends on whether
// the chooser's completion already added the extension; either way the user is asked.
struct DialogAnswer {
  enum Kind { ChooseName, Cancel, Replace, KeepFile } kind;
  std::string name;  // ChooseName: typed into the chooser
};

// A chooser as the user first sees it: the name it suggests.
std::string ChooserSeen(GtkFileChooser* chooser) {
  char* shown = gtk_file_chooser_get_current_name(chooser);
  std::string seen = std::string("chooser:") + (shown != nullptr ? shown : "");
  g_free(shown);
  return seen;
}

std::vector<std::string> AnswerSaveDialogs(const std::filesystem::path& folder, std::vector<DialogAnswer> answers,
                                           const std::string& suggested, util::Result<std::string>& result) {
  struct Script {
    std::filesystem::path folder;
    std::vector<DialogAnswer> answers;
    std::vector<std::string> seen;  // what each answered dialog was
    bool typed = false;             // the chooser holds the name, to be accepted next
  } script{folder, std::move(answers), {}, false};
  const guint timer = g_timeout_add(
      150,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Script*>(data);
        if (s->answers.empty()) return G_SOURCE_CONTINUE;
        // The question about replacing a file comes first: the chooser under it may still count
        // as visible while it waits.
        GList* windows = gtk_window_list_toplevels();
        GtkWidget* chooser_widget = nullptr;
        GtkWidget* question = nullptr;
        for (GList* w = windows; w != nullptr; w = w->next) {
          GtkWidget* widget = GTK_WIDGET(w->data);
          if (!gtk_widget_get_visible(widget)) continue;
          if (GTK_IS_MESSAGE_DIALOG(widget)) question = widget;
          if (GTK_IS_FILE_CHOOSER_DIALOG(widget)) chooser_widget = widget;
        }
        const DialogAnswer answer = s->answers.front();
        if (question != nullptr) {
          s->seen.push_back("question");
          s->answers.erase(s->answers.begin());
          // Ours asks Yes or No; the chooser's own (when its completion typed the extension
          // already) Replace or Cancel.
          const bool yes_no = gtk_dialog_get_widget_for_response(GTK_DIALOG(question), GTK_RESPONSE_YES) != nullptr;
          const bool replace = answer.kind == DialogAnswer::Replace;
          gtk_dialog_response(GTK_DIALOG(question), yes_no ? (replace ? GTK_RESPONSE_YES : GTK_RESPONSE_NO)
                                                           : (replace ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL));
        } else if (chooser_widget != nullptr) {
          auto* chooser = GTK_FILE_CHOOSER(chooser_widget);
          if (answer.kind == DialogAnswer::ChooseName && !s->typed) {
            // The folder loads in the background: the name is typed now and accepted a tick later.
            s->seen.push_back(ChooserSeen(chooser));
            gtk_file_chooser_set_current_folder(chooser, s->folder.c_str());
            gtk_file_chooser_set_current_name(chooser, answer.name.c_str());
            s->typed = true;
          } else if (answer.kind == DialogAnswer::ChooseName) {
            s->typed = false;
            s->answers.erase(s->answers.begin());
            gtk_dialog_response(GTK_DIALOG(chooser_widget), GTK_RESPONSE_ACCEPT);
          } else {
            s->seen.push_back(ChooserSeen(chooser));
            s->answers.erase(s->answers.begin());
            gtk_dialog_response(GTK_DIALOG(chooser_widget), GTK_RESPONSE_CANCEL);
          }
        }
        g_list_free(windows);
        return G_SOURCE_CONTINUE;
      },
      &script);
  platform::FileDialogRequest request;
  request.save = true;
  request.title = "Save a backup";
  request.suggested_name = suggested;
  request.filter = "Wallet files (*.json)|*.json|All files (*.*)|*.*";
  result = platform::gtk::RunFileDialog(request, nullptr);
  g_source_remove(timer);
  return script.seen;
}

// GTK's chooser with its own checks: the default extension is added to a typed name, and a file
// that name then reaches is only replaced when the user says so; cancelling gives no path.
TEST(FileDialogTest, SaveAddsTheExtensionAndAsksBeforeReplacingWhatThatReaches) {
  ASSERT_TRUE(platform::gtk::InitOnThisThread());
  TempDir dir;
  WriteText(dir / "kept.json", "{}");
  using A = DialogAnswer;
  struct Case {
    const char* what;
    std::vector<DialogAnswer> answers;
    std::string want;  // the path returned, relative to the folder; "" for none
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"a new name gets the extension", {{A::ChooseName, "fresh"}}, "fresh.json", {"chooser:wallet.json"}},
      {"a name that reaches a file, replaced", {{A::ChooseName, "kept"}, {A::Replace, ""}}, "kept.json",
       {"chooser:wallet.json", "question"}},
      {"not replaced: the chooser again, then cancelled", {{A::ChooseName, "kept"}, {A::KeepFile, ""}, {A::Cancel, ""}}, "",
       {"chooser:wallet.json", "question", "chooser:kept.json"}},
      {"cancelled at once", {{A::Cancel, ""}}, "", {"chooser:wallet.json"}},
  };
  for (const Case& c : cases) {
    util::Result<std::string> result = std::string("not answered");
    const std::vector<std::string> seen = AnswerSaveDialogs(dir.path(), c.answers, "wallet.json", result);
    ASSERT_TRUE(result) << c.what << ": " << result.error().message();
    EXPECT_EQ(*result, c.want.empty() ? "" : (dir / c.want).string()) << c.what;
    EXPECT_EQ(seen, c.seen) << c.what;
  }
  EXPECT_EQ(ReadText(dir / "kept.json"), "{}") << "the dialog itself must never write";
}

}  // namespace
}  // namespace qel::test
