// The real program in browser mode, in a temporary data folder, with an xdg-open of the test's
// own on PATH (it records its arguments and never starts a browser) and no display.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/browser_session.h"
#include "support/process.h"

namespace qel::test {

class BrowserRun {
 public:
  // Starts the wallet; xdg_open_status is what the fake xdg-open exits with, nullopt for no
  // xdg-open on PATH at all.
  void StartWallet(std::optional<int> xdg_open_status = 0, std::vector<std::string> words = {"-browser"}) {
    std::filesystem::create_directories(dir_ / "bin");
    std::string path = (dir_ / "bin").string();
    if (xdg_open_status) {
      WriteText(dir_ / "bin" / "xdg-open",
                "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (dir_ / "opened").string() + "'\nsleep " +
                    std::to_string(xdg_open_seconds) + "\nexit " + std::to_string(*xdg_open_status) + "\n");
      chmod((dir_ / "bin" / "xdg-open").c_str(), 0755);
      path += ":/usr/bin:/bin";
    }
    std::filesystem::create_directories(dir_ / "home");
    BrowserWallet::Options options;
    options.home = dir_ / "home";
    options.words = std::move(words);
    options.env = {{"PATH", path}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    wallet_ = std::make_unique<BrowserWallet>(options);
    ASSERT_TRUE(wallet_->started()) << wallet_->err();
  }

  std::string Opened() {
    std::error_code ec;
    if (!std::filesystem::exists(dir_ / "opened", ec)) return {};
    return ReadText(dir_ / "opened");
  }

  // A bridge request as the page sends it, with extra header lines.
  std::string ApiRequest(std::string_view body, std::vector<std::string> extra = {}) {
    std::vector<std::string> lines = {"Content-Type: application/json", "X-QEL-Token: " + wallet_->token()};
    lines.insert(lines.end(), extra.begin(), extra.end());
    return RawRequest("POST", "/api", wallet_->host(), lines, body);
  }

  // How long the fake xdg-open runs before it ends (a real one may wait for the browser).
  int xdg_open_seconds = 0;
  TempDir dir_;
  std::unique_ptr<BrowserWallet> wallet_;
};

class BrowserFixture : public ::testing::Test, public BrowserRun {};

// No answer of the server ever grants another site anything.
inline void ExpectNoCors(const HttpResponse& res) {
  for (const auto& [name, value] : res.headers) {
    EXPECT_NE(name.rfind("Access-Control-", 0) == 0 || name.rfind("access-control-", 0) == 0, true)
        << name << ": " << value;
  }
}

}  // namespace qel::test
