// Passphrase work through the bridge: one key stretching at a time, and a growing wait after
// wrong passphrases that a right one ends.
#include <gtest/gtest.h>

#include <chrono>

#include "node_fixture.h"

namespace qel::bridge::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kWrong = "wrong passphrase, or the wallet file is damaged";

class PassphraseGuardTest : public NodeBridgeTest {
 protected:
  void SetUp() override {
    NodeBridgeTest::SetUp();
    the().passphrases.setClockForTesting([this] { return now_; });
    makeWallet('1');
  }
  std::string waitText(int seconds) {
    return "Too many wrong passphrases. Wait " + std::to_string(seconds) + " second" + (seconds == 1 ? "" : "s") +
           ", then try again.";
  }
  std::string exportWith(std::string_view pass) {
    const util::Json r = call("export", {{"pass", Bytes(pass)}});
    return r["ok"].get<bool>() ? "ok" : r["error"].get<std::string>();
  }

  PassphraseGuard::Clock::time_point now_ = PassphraseGuard::Clock::now();
};

TEST_F(PassphraseGuardTest, WrongPassphrasesWaitLongerEachTimeUntilARightOne) {
  // Two mistakes cost nothing.
  EXPECT_EQ(exportWith("wrong 1"), kWrong);
  EXPECT_EQ(exportWith("wrong 2"), kWrong);
  // The third starts the waits: 2 s, then 4, 8, 16, 32, and never more than 60.
  EXPECT_EQ(exportWith("wrong 3"), kWrong);
  int expected[] = {2, 4, 8, 16, 32, 60, 60};
  for (int wait : expected) {
    // Every method that checks a passphrase is held back, and none of them stretches a key.
    EXPECT_EQ(exportWith(kPass), waitText(wait));
    EXPECT_EQ(error("passwd", {{"old", Bytes(kPass)}, {"new", Bytes("a new passphrase")}}), waitText(wait));
    EXPECT_EQ(error("send", {{"req", {{"to", Addr('2')}, {"amount", "1"}}}, {"pass", Bytes(kPass)}}),
              waitText(wait));
    EXPECT_EQ(error("sign", {{"req", {{"to", Addr('2')}, {"amount", "1"}, {"nonce", 7}}}, {"pass", Bytes(kPass)}}),
              waitText(wait));
    now_ += std::chrono::seconds(wait) - 1500ms;
    EXPECT_EQ(exportWith(kPass), waitText(2));  // rounded up
    now_ += 1s;
    EXPECT_EQ(exportWith(kPass), waitText(1));
    now_ += 500ms;
    EXPECT_EQ(exportWith("wrong again"), kWrong);
  }
  EXPECT_EQ(the().passphrases.wrongInARow(), 10);

  // The right passphrase, once the wait is over, opens the wallet and ends the waits.
  now_ += 60s;
  EXPECT_EQ(exportWith(kPass), "ok");
  EXPECT_EQ(the().passphrases.wrongInARow(), 0);
  EXPECT_EQ(exportWith("wrong 1"), kWrong);
  EXPECT_EQ(exportWith("wrong 2"), kWrong);
  EXPECT_EQ(the().passphrases.waitLeft(), PassphraseGuard::Clock::duration::zero());

  // Errors that are not a wrong passphrase count for nothing.
  EXPECT_NE(error("passwd", {{"old", Bytes(kPass)}, {"new", Bytes("short")}}), "");
  EXPECT_EQ(the().passphrases.wrongInARow(), 2);
}

TEST_F(PassphraseGuardTest, OneKeyStretchingAtATime) {
  {
    // While one call stretches a key, every other one is told at once.
    auto turn = the().passphrases.begin();
    ASSERT_TRUE(turn);
    EXPECT_EQ(exportWith(kPass), kStretchBusy);
    EXPECT_EQ(error("passwd", {{"old", Bytes(kPass)}, {"new", Bytes("a new passphrase")}}), kStretchBusy);
    EXPECT_EQ(error("create", {{"pass", Bytes(kPass)}, {"path", (home / "w2.json").string()}}), kStretchBusy);
    EXPECT_FALSE(std::filesystem::exists(home / "w2.json"));
    EXPECT_EQ(the().passphrases.wrongInARow(), 0);
    // Methods without a passphrase go on.
    ok("state");
  }
  EXPECT_EQ(exportWith(kPass), "ok");
  ok("create", {{"pass", Bytes(kPass)}, {"path", (home / "w2.json").string()}});
}

}  // namespace
}  // namespace qel::bridge::test
