// The real program ending by itself a minute after the page went quiet. Slow by nature (about
// 85 s): the program keeps its real 60-second rule; the rule's arithmetic is covered with a
// pretend clock in idle_watch_test.cpp.
#include <gtest/gtest.h>

#include <chrono>

#include "browser_fixture.h"

namespace qel::test {
namespace {

using BrowserIdle = BrowserFixture;

TEST_F(BrowserIdle, EndsAMinuteAfterTheLastBridgeCall) {
  StartWallet();
  // Loading the page is no activity; a bridge call is.
  std::this_thread::sleep_for(std::chrono::seconds(20));
  HttpConnection conn(wallet_->port());
  ASSERT_TRUE(conn.Exchange(RawRequest("GET", "/?t=" + wallet_->token(), wallet_->host())));
  auto reply = wallet_->Call(R"({"id":1,"method":"state"})");
  ASSERT_TRUE(reply);
  const auto called = std::chrono::steady_clock::now();

  // Still running where the start alone would have ended it.
  EXPECT_FALSE(wallet_->WaitExit(50000));
  const std::optional<int> status = wallet_->WaitExit(30000);
  const auto idle = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - called);
  ASSERT_TRUE(status) << "still running " << idle.count() << " s after the last call";
  EXPECT_EQ(*status, 0);
  EXPECT_GE(idle.count(), 60);
  // 65 s by the rule, and a little for a busy machine.
  EXPECT_LE(idle.count(), 70);
  const std::string err = wallet_->err();
  EXPECT_EQ(err.substr(err.size() - 42), "The wallet page has been closed; exiting.\n");
  // The file that led to the page (with the run's token) went with the run.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "home" / "open-wallet.html"));
}

}  // namespace
}  // namespace qel::test
