// Two real wallets in browser mode on one data folder (a second qel: link click starts exactly
// that), and passphrase guessing against one real wallet: the program as the page meets it.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/private_key.h"
#include "support/browser_session.h"
#include "support/process.h"
#include "util/json.h"
#include "wallet_fixture.h"
#include "winwallet/wallet_files.h"

namespace qel::cli::test {
namespace {

namespace fs = std::filesystem;
using qel::test::BrowserWallet;

class BrowserWalletsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "bin");
    fs::create_directories(home());
    // An xdg-open that starts no browser.
    qel::test::WriteText(dir_.path() / "bin" / "xdg-open", "#!/bin/sh\nexit 0\n");
    ::chmod((dir_.path() / "bin" / "xdg-open").c_str(), 0755);
  }
  fs::path home() const { return dir_.path() / "home"; }

  std::unique_ptr<BrowserWallet> start() {
    BrowserWallet::Options options;
    options.home = home();
    options.env = {{"PATH", (dir_.path() / "bin").string() + ":/usr/bin:/bin"},
                   {"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt}};
    auto w = std::make_unique<BrowserWallet>(options);
    EXPECT_TRUE(w->started()) << w->err();
    return w;
  }

  // One bridge call; the reply's JSON ({"ok", "result" or "error"}).
  static util::Json call(BrowserWallet& w, const util::Json& request) {
    auto res = w.Call(request.dump());
    if (!res) return util::Json{{"ok", false}, {"error", "<no answer>"}};
    EXPECT_EQ(res->status, 200) << res->body;
    auto reply = util::ParseJSON(res->body);
    EXPECT_TRUE(reply) << res->body;
    return reply ? *reply : util::Json();
  }

  static util::Json bytes(std::string_view text) {
    util::Json out = util::Json::array();
    for (unsigned char c : text) out.push_back(static_cast<int>(c));
    return out;
  }

  qel::test::TempDir dir_;
};

TEST_F(BrowserWalletsTest, SettingsChangedByBothSurvive) {
  auto a = start();
  auto b = start();
  ASSERT_TRUE(a->started() && b->started());
  const std::string alice = "0x1111111111111111111111111111111111111111";
  util::Json r = call(*a, {{"id", 1}, {"method", "book"}, {"params", {{"op", "add"}, {"name", "Alice"}, {"address", alice}}}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  r = call(*b, {{"id", 2}, {"method", "setFee"}, {"params", {{"fee", "0.5"}}}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  EXPECT_EQ(r["result"]["book"][0]["name"], "Alice");

  auto saved = util::ParseJSON(qel::test::ReadText(home() / "wallet-config.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["fee"], "0.5");
  ASSERT_TRUE((*saved)["address_book"].is_array());
  EXPECT_EQ((*saved)["address_book"][0], util::Json({{"name", "Alice"}, {"address", alice}}));

  // A shows B's fee without changing anything itself.
  r = call(*a, {{"id", 3}, {"method", "state"}});
  EXPECT_EQ(r["result"]["fee"], "0.5");

  // Many changes from both at once: none is lost, and the file stays whole.
  std::vector<std::future<util::Json>> calls;
  for (int i = 0; i < 10; ++i) {
    BrowserWallet& w = i % 2 ? *a : *b;
    const std::string address = "0x" + std::string(38, '2') + fmt::format("{:02d}", i);
    calls.push_back(std::async(std::launch::async, [&w, address, i] {
      return call(w, {{"id", 10 + i},
                      {"method", "book"},
                      {"params", {{"op", "add"}, {"name", "n" + std::to_string(i)}, {"address", address}}}});
    }));
  }
  for (auto& c : calls) EXPECT_TRUE(c.get()["ok"].get<bool>());
  saved = util::ParseJSON(qel::test::ReadText(home() / "wallet-config.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["address_book"].size(), 11u);
  EXPECT_EQ((*saved)["fee"], "0.5");
}

// Passphrase guesses at once with the real key stretching (256 MiB each): one runs, the others
// are told that the wallet is busy, so the program's memory stays near one stretching's; after
// wrong passphrases the next try is held back with a sentence that says how long to wait.
TEST_F(BrowserWalletsTest, PassphraseGuessesAreOneAtATimeAndSlowedDown) {
  auto key = core::PrivateKeyFromHex(kKeyHex);
  ASSERT_TRUE(winwallet::CreateWallet(home() / "wallet.json", *key, util::SecretBytes::FromString(kPassphrase)));
  auto w = start();
  ASSERT_TRUE(w->started());

  constexpr int kGuesses = 12;
  std::vector<std::future<util::Json>> calls;
  for (int i = 0; i < kGuesses; ++i) {
    calls.push_back(std::async(std::launch::async, [&w, i] {
      return call(*w, {{"id", i}, {"method", "export"}, {"params", {{"pass", bytes("guess " + std::to_string(i))}}}});
    }));
  }
  int wrong = 0, busy = 0, held = 0;
  for (auto& c : calls) {
    const util::Json r = c.get();
    ASSERT_FALSE(r["ok"].get<bool>());
    const std::string e = r["error"];
    if (e == "wrong passphrase, or the wallet file is damaged") ++wrong;
    else if (e == "The wallet is already checking a passphrase. Try again when that has finished.") ++busy;
    else if (e.starts_with("Too many wrong passphrases. Wait ")) ++held;
    else ADD_FAILURE() << e;
  }
  // At most the two free tries and the one that starts the waits stretched a key.
  EXPECT_GE(wrong, 1);
  EXPECT_LE(wrong, 3);
  EXPECT_EQ(wrong + busy + held, kGuesses);

  // Memory: one stretching's table and the program, never twelve tables.
  std::ifstream status("/proc/" + std::to_string(w->pid()) + "/status");
  std::string line;
  long peak_kib = 0;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) peak_kib = std::stol(line.substr(6));
  }
  ASSERT_GT(peak_kib, 0);
#ifndef QEL_SANITIZED
  EXPECT_LT(peak_kib, 700 * 1024) << "peak " << peak_kib << " KiB";
#endif

  // From the third wrong passphrase in a row on, the next try waits (2 s, then 4, 8, ...) and
  // says so. However slow this machine is, the doubling waits soon outlast a round trip.
  bool told = false;
  for (int i = 0; i < 8 && !told; ++i) {
    const util::Json r = call(*w, {{"id", 50 + i}, {"method", "export"}, {"params", {{"pass", bytes("one more")}}}});
    ASSERT_FALSE(r["ok"].get<bool>());
    const std::string e = r["error"];
    if (e.starts_with("Too many wrong passphrases. Wait ")) {
      EXPECT_TRUE(e.ends_with(" seconds, then try again.") || e.ends_with(" second, then try again.")) << e;
      told = true;
    } else {
      EXPECT_EQ(e, "wrong passphrase, or the wallet file is damaged");
    }
  }
  EXPECT_TRUE(told);
}

}  // namespace
}  // namespace qel::cli::test
