/*
 * Small inputs pin two functions of the bridge: FirstInexactNumber searches a parsed JSON value
 * and returns an offending integer as its decimal text, and UserMessage turns an error into the
 * sentence a user reads.
 */
#include "bridge/reply_guard.h"

#include <gtest/gtest.h>

namespace qel::bridge {
namespace {

TEST(ReplyGuard, NumbersThePageCannotHoldExactlyAreFoundAnywhere) {
  struct Case {
    const char* json;
    const char* first;
  };
  // The bound is the same for both signs: 9007199254740991 passes, one more is reported. An empty
  // text means that nothing was found.
  for (const Case& c : std::vector<Case>{
           {R"({"info":{"height":9007199254740991,"peers":-9007199254740991}})", ""},
           {R"({"info":{"height":9007199254740992}})", "9007199254740992"},
           {R"({"info":{"height":18446744073709551615}})", "18446744073709551615"},
           {R"([[[{"nonce":-9007199254740992}]]])", "-9007199254740992"},
           {R"({"units":"18446744073709551615","a":[1,2.5e300]})", ""},  // texts and doubles are left alone
       }) {
    EXPECT_EQ(FirstInexactNumber(util::Json::parse(c.json)), c.first) << c.json;
  }
}

TEST(ReplyGuard, ContextTextsBecomeSentences) {
  using util::Error;
  using util::ErrorKind;
  EXPECT_EQ(UserMessage(Error("context deadline exceeded", ErrorKind::DeadlineExceeded)),
            "The node did not answer in time.");
  EXPECT_EQ(UserMessage(Error("context canceled", ErrorKind::Cancelled)), "The request was cancelled.");
  // No kind is given here, and the known text ends a longer one, so its replacement loses the
  // capital and the full stop.
  EXPECT_EQ(UserMessage(Error("context deadline exceeded").wrap("block 12: context deadline exceeded")),
            "block 12: the node did not answer in time");
  EXPECT_EQ(UserMessage(Error("Wrong passphrase.")), "Wrong passphrase.");
}

}  // namespace
}  // namespace qel::bridge
