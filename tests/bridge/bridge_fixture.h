// Shared by the bridge tests: an App in a temporary data folder, pointed at a running test node,
// with fake dialogs, cheap key stretching, and a helper that calls a method as the page would.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/app.h"
#include "bridge/dialogs.h"
#include "core/private_key.h"
#include "support/process.h"
#include "testnode/testnode.h"
#include "util/json.h"
#include "wallet/keystore.h"
#include "wallet/scrypt.h"
#include "winwallet/config.h"
#include "winwallet/wallet_files.h"

namespace qel::bridge::test {

inline core::PrivateKey Key(char digit) { return *core::PrivateKeyFromHex(std::string(63, '0') + digit); }
inline std::string Addr(char digit) { return Key(digit).EthAddress().String(); }
inline constexpr std::uint64_t kCoin = 100000000;
inline constexpr const char* kPass = "correct horse battery";

// A passphrase as the page sends it: one number per byte.
inline util::Json Bytes(std::string_view text) {
  util::Json out = util::Json::array();
  for (unsigned char c : text) out.push_back(static_cast<int>(c));
  return out;
}

// Dialogs that answer from a script: each Open/Save takes the next queued answer (the empty path,
// a cancel, when none is queued) and remembers what it was asked.
class FakeDialogs : public Dialogs {
 public:
  util::Status Clipboard(const std::string&) override { return {}; }
  util::Result<std::string> Open(const std::string& title, const std::string& filter) override {
    return next(title, filter);
  }
  void OpenFolder(const std::string&) override {}
  util::Result<std::string> Save(const std::string& title, const std::string& name, const std::string& filter) override {
    std::lock_guard lock(mu);
    suggested = name;
    return nextLocked(title, filter);
  }
  void answer(util::Result<std::string> a) {
    std::lock_guard lock(mu);
    answers.push_back(std::move(a));
  }
  std::mutex mu;
  std::deque<util::Result<std::string>> answers;
  std::string title, filter, suggested;

 private:
  util::Result<std::string> next(const std::string& t, const std::string& f) {
    std::lock_guard lock(mu);
    return nextLocked(t, f);
  }
  util::Result<std::string> nextLocked(const std::string& t, const std::string& f) {
    title = t;
    filter = f;
    if (answers.empty()) return std::string();
    auto a = std::move(answers.front());
    answers.pop_front();
    return a;
  }
};

class BridgeTest : public ::testing::Test {
 protected:
  // Set before SetUp runs to change the node.
  testnode::Options node_options;
  bool with_node = true;

  void SetUp() override {
    saveEnv("QEL_HOME", home.path().string());
    saveEnv("QEL_NETWORK", std::nullopt);
    wallet::SetEncryptCostForTesting({1024, 8, 1});
    if (with_node) {
      node = std::make_unique<testnode::TestNode>(node_options);
      ASSERT_TRUE(node->Start());
    }
    makeApp();
  }
  void TearDown() override {
    app.reset();
    if (node) node->Stop();
    wallet::SetEncryptCostForTesting(wallet::kStandardScrypt);
    for (auto& [name, value] : saved_env) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

  void makeApp() {
    app.reset();
    AppOptions options;
    if (node) options.node = node->RPCURL();
    app = App::New(options);
    dialogs = std::make_shared<FakeDialogs>();
    app->setDialogs(dialogs);
  }

  // Writes an encrypted wallet file for the key under the passphrase.
  std::string makeWallet(char digit, const std::string& name = "wallet.json", std::string_view pass = kPass) {
    const auto path = home.path() / name;
    EXPECT_TRUE(winwallet::CreateWallet(path, Key(digit), util::SecretBytes::FromString(pass)).has_value());
    return path.string();
  }

  // Calls the method as the page would; returns the whole reply as JSON.
  util::Json call(std::string_view method, const util::Json& params = nullptr) {
    const std::string raw = params.is_null() ? std::string() : params.dump();
    const ApiReply reply = app->handle(++last_id, method, raw);
    util::Json out = util::Json::object();
    out["ok"] = reply.ok;
    if (reply.result) out["result"] = *reply.result;
    if (!reply.error.empty()) out["error"] = reply.error;
    return out;
  }
  // The result of a call that must succeed.
  util::Json ok(std::string_view method, const util::Json& params = nullptr) {
    util::Json r = call(method, params);
    EXPECT_TRUE(r["ok"].get<bool>()) << method << ": " << r.dump();
    return r.contains("result") ? r["result"] : util::Json();
  }
  // The error of a call that must fail.
  std::string error(std::string_view method, const util::Json& params = nullptr) {
    util::Json r = call(method, params);
    EXPECT_FALSE(r["ok"].get<bool>()) << method << ": " << r.dump();
    return r.value("error", "");
  }

  void saveEnv(const std::string& name, std::optional<std::string> value) {
    const char* old = std::getenv(name.c_str());
    saved_env.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

  qel::test::TempDir home;
  std::unique_ptr<testnode::TestNode> node;
  std::unique_ptr<App> app;
  std::shared_ptr<FakeDialogs> dialogs;
  std::int64_t last_id = 0;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env;
};

}  // namespace qel::bridge::test
