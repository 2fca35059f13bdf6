// Many bridge calls at once through the real server: every one answered with its own id. Run
// under ThreadSanitizer too (scripts/tsan_tests.sh), where the program is built with it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "browser_fixture.h"

namespace qel::test {
namespace {

using BrowserConcurrency = BrowserFixture;

TEST_F(BrowserConcurrency, ManyCallsAtOnceEachGetItsOwnReply) {
  StartWallet(0, {"-browser", "-node", "http://127.0.0.1:1"});
  constexpr int kClients = 8;
  constexpr int kCallsEach = 60;
  const char* const methods[] = {"state", "status", "checkAmount"};
  std::atomic<int> answered{0};
  std::vector<std::string> failures(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      // Half the clients keep one connection, the others open one per call.
      std::unique_ptr<HttpConnection> kept;
      for (int i = 0; i < kCallsEach; ++i) {
        if (!kept || c % 2 == 1) kept = std::make_unique<HttpConnection>(wallet_->port());
        const int id = c * 1000 + i;
        const std::string body = R"({"id":)" + std::to_string(id) + R"(,"method":")" + methods[(c + i) % 3] +
                                 R"(","params":{"amount":"1.5"}})";
        auto res = kept->Exchange(ApiRequest(body));
        if (!res || res->status != 200 || res->body.rfind(R"({"id":)" + std::to_string(id) + ",", 0) != 0) {
          failures[c] = res ? res->body : "no answer";
          return;
        }
        ++answered;
      }
    });
  }
  for (auto& t : clients) t.join();
  for (const std::string& f : failures) EXPECT_EQ(f, "");
  EXPECT_EQ(answered.load(), kClients * kCallsEach);
  EXPECT_EQ(wallet_->err().find("ThreadSanitizer"), std::string::npos) << wallet_->err();
  EXPECT_FALSE(wallet_->WaitExit(0)) << wallet_->err();
}

}  // namespace
}  // namespace qel::test
