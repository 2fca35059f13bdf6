// Shared by the bridge tests: an App over a temporary data folder, a fake desktop, and calls
// through handle exactly as a host makes them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/app.h"
#include "bridge/dialogs.h"
#include "support/process.h"
#include "util/json.h"
#include "winwallet/env_guard.h"

namespace qel::test {

// Records what the bridge asked of the desktop and answers as told.
class FakeDialogs : public bridge::Dialogs {
 public:
  util::Status Clipboard(const std::string& text) override {
    std::lock_guard lock(mu);
    calls.push_back("clipboard " + text);
    if (clipboard_throws) throw std::runtime_error("clipboard owner vanished");
    if (clipboard_error) return util::fail(*clipboard_error);
    return {};
  }
  util::Result<std::string> Open(const std::string& title, const std::string& filter) override {
    std::lock_guard lock(mu);
    calls.push_back("open " + title + " | " + filter);
    return answer;
  }
  void OpenFolder(const std::string& path) override {
    std::lock_guard lock(mu);
    calls.push_back("folder " + path);
  }
  util::Result<std::string> Save(const std::string& title, const std::string& name, const std::string& filter) override {
    std::lock_guard lock(mu);
    calls.push_back("save " + title + " | " + name + " | " + filter);
    return answer;
  }

  std::mutex mu;
  std::vector<std::string> calls;
  util::Result<std::string> answer = std::string();  // what Open and Save return; "" = cancelled
  std::optional<std::string> clipboard_error;
  bool clipboard_throws = false;
};

// A data folder of its own (QEL_HOME), no QEL_NETWORK, and an App made as the program makes it.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.Set("QEL_HOME", home.path().string());
    env.Set("QEL_NETWORK", std::nullopt);
  }
  // Makes the App (again) with these command-line flags.
  void makeApp(bridge::AppOptions options = {}) {
    app = bridge::App::New(options);
    dialogs = std::make_shared<FakeDialogs>();
    app->setDialogs(dialogs);
  }
  bridge::App& the() {
    if (!app) makeApp();
    return *app;
  }
  // One call through handle; params as raw JSON text.
  bridge::ApiReply call(std::string_view method, std::string_view params = {}, std::int64_t id = 7) {
    bridge::ApiReply reply = the().handle(id, method, params);
    EXPECT_EQ(reply.id, id);
    EXPECT_NE(reply.ok, !reply.error.empty()) << reply.error;
    if (!reply.ok) {
      EXPECT_FALSE(reply.result.has_value());
    }
    return reply;
  }
  // The result of a call that must succeed.
  util::Json ok(std::string_view method, std::string_view params = {}) {
    bridge::ApiReply reply = call(method, params);
    EXPECT_TRUE(reply.ok) << method << ": " << reply.error;
    return reply.result.value_or(util::Json("<no result>"));
  }
  // The error of a call that must fail.
  std::string error(std::string_view method, std::string_view params = {}) {
    bridge::ApiReply reply = call(method, params);
    EXPECT_FALSE(reply.ok) << method << " succeeded";
    return reply.error;
  }

  TempDir home;
  EnvGuard env;
  std::unique_ptr<bridge::App> app;
  std::shared_ptr<FakeDialogs> dialogs;
};

}  // namespace qel::test
