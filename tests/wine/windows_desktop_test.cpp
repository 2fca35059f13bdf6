// The Windows program's dialogs and clipboard on a display: the real qel-wallet.exe under Wine in
// browser mode, on the virtual display the test runs on (make test-windows starts it under
// xvfb-run with a Wine prefix of its own). The save dialog is answered with xdotool as a person
// would with the keyboard, and the clipboard is read back from X with xclip. Without a display
// the cases are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "support/browser_session.h"
#include "support/process.h"
#include "util/json.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ProcessResult RunFor(const std::vector<std::string>& argv, int seconds) {
  ProcessOptions options;
  options.timeout_seconds = seconds;
  return Run(argv, options);
}

std::string OnDriveZ(const fs::path& path) {
  std::string drive = "Z:" + path.string();
  std::replace(drive.begin(), drive.end(), '/', '\\');
  return drive;
}

// A Z:\ path as Linux names it; "" for paths on other drives.
fs::path FromDriveZ(std::string path) {
  if (path.rfind("Z:\\", 0) != 0 && path.rfind("z:\\", 0) != 0) return {};
  path.erase(0, 2);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

class WindowsDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("QEL_TEST_WALLET");
    ASSERT_TRUE(exe && std::string(exe).ends_with(".exe")) << "QEL_TEST_WALLET must name qel-wallet.exe";
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no display (make test-windows runs these under xvfb-run)";
    fs::create_directories(dir_.path() / "home");
    BrowserWallet::Options options;
    const char* launcher = std::getenv("QEL_TEST_LAUNCHER");
    options.program = launcher != nullptr && *launcher ? launcher : exe;
    options.words.clear();
    if (options.program != exe) options.words.push_back(exe);
    options.words.push_back("-browser");
    options.env = {{"QEL_HOME", OnDriveZ(dir_.path() / "home")}, {"QEL_WINE_DISPLAY", "1"}};
    wallet_ = std::make_unique<BrowserWallet>(options);
    ASSERT_TRUE(wallet_->started()) << wallet_->err();
  }

  // A bridge call's reply as JSON (null when there was no answer).
  util::Json Call(const std::string& method, const util::Json& params) {
    util::Json request = {{"id", 1}, {"method", method}, {"params", params}};
    // A dialog's call is answered when the dialog closes.
    HttpConnection conn(wallet_->port());
    auto res = conn.Exchange(RawRequest("POST", "/api", wallet_->host(),
                                        {"Content-Type: application/json", "X-QEL-Token: " + wallet_->token()},
                                        util::DumpJSON(request, {.indent = -1})),
                             120000);
    if (!res || res->status != 200) return nullptr;
    auto reply = util::ParseJSON(res->body);
    return reply ? *reply : util::Json(nullptr);
  }

  // A saveText call left running while the dialog is answered with these keys.
  util::Json SaveAnswered(const std::string& name, const std::string& text, const std::string& keys) {
    auto reply = std::async(std::launch::async, [&] { return Call("saveText", {{"name", name}, {"text", text}}); });
    // The dialog is found by its title, focused, and answered from the keyboard. A dialog still
    // being mapped can refuse the focus (an X error) or miss the key: then again, until the
    // call returns.
    std::string tried;
    for (int attempt = 0; attempt < 8 && reply.wait_for(0s) != std::future_status::ready; ++attempt) {
      const ProcessResult typed = RunFor({"/usr/bin/xdotool", "search", "--sync", "--name", "^Save$", "windowfocus",
                                          "--sync", "%1", "key", "--clearmodifiers", keys},
                                         60);
      tried += typed.err;
      if (reply.wait_for(typed.status == 0 ? 10s : 1s) == std::future_status::ready) break;
    }
    if (reply.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << "the save dialog did not return: " << tried;
      return nullptr;
    }
    return reply.get();
  }

  TempDir dir_;
  std::unique_ptr<BrowserWallet> wallet_;
};

// Return takes the suggested name in the suggested folder: the text is saved there and the path
// comes back; Escape cancels, which is no error and saves nothing.
TEST_F(WindowsDesktop, TheSaveDialogSavesWhereTheUserSaidAndCancelsCleanly) {
  const fs::path target = dir_.path() / "saved note.txt";
  const util::Json saved = SaveAnswered(OnDriveZ(target), "signed: 0xf86c\n", "Return");
  ASSERT_TRUE(saved.is_object()) << saved.dump();
  ASSERT_EQ(saved.value("ok", false), true) << saved.dump();
  const std::string path = saved.value("result", std::string());
  EXPECT_EQ(FromDriveZ(path), target) << path;
  ASSERT_TRUE(fs::exists(target));
  EXPECT_EQ(ReadText(target), "signed: 0xf86c\n");

  const fs::path other = dir_.path() / "not saved.txt";
  const util::Json cancelled = SaveAnswered(OnDriveZ(other), "never", "Escape");
  ASSERT_TRUE(cancelled.is_object()) << cancelled.dump();
  EXPECT_EQ(cancelled.value("ok", false), true) << cancelled.dump();
  EXPECT_TRUE(!cancelled.contains("result") || cancelled["result"].is_null()) << cancelled.dump();
  EXPECT_FALSE(fs::exists(other));
}

// What the page copies reaches the desktop's clipboard as Unicode text, and the empty text clears
// it.
TEST_F(WindowsDesktop, TheClipboardHoldsWhatWasCopiedAndIsClearedByTheEmptyText) {
  const std::string text = "qel:0x2c7536e3605d9c16a7a3d7b1898e529396a65c23?amount=1.5 \xc3\xbc \xe2\x82\xac";
  const util::Json copied = Call("clipboard", {{"text", text}});
  ASSERT_EQ(copied.value("ok", false), true) << copied.dump();
  const ProcessResult read = RunFor({"/usr/bin/xclip", "-o", "-selection", "clipboard"}, 30);
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, text);

  const util::Json cleared = Call("clipboard", {{"text", ""}});
  ASSERT_EQ(cleared.value("ok", false), true) << cleared.dump();
  // An empty clipboard may keep xclip waiting for data that never comes: what counts is that
  // the text is gone.
  const ProcessResult after = RunFor({"/usr/bin/xclip", "-o", "-selection", "clipboard"}, 10);
  EXPECT_EQ(after.out.find("qel:"), std::string::npos) << after.out;
}

}  // namespace
}  // namespace qel::test
