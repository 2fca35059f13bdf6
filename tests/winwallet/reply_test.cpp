// Reading a node's reply body without any network: the envelope rules the client applies.
#include <gtest/gtest.h>

#include "winwallet/client.h"
#include "winwallet/node_methods.h"

namespace qel::winwallet {
namespace {

TEST(DecodeReply, EnvelopeTable) {
  struct Case {
    std::string body;
    std::optional<std::string> outcome;  // nullopt: not a JSON object; "": success; else the error's start
    bool refused = false;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"[1]", std::nullopt},
      {"<html>", std::nullopt},
      {R"({"result":{"network":"mainnet","height":7}})", ""},
      {R"({"RESULT":{"network":"mainnet"},"Error":null})", ""},
      {R"({})", "the node's answer to getinfo has no result"},
      {R"({"result":{"height":-1}})", "the node's answer to getinfo could not be read: \"height\""},
      {R"({"error":{"code":-1,"message":"busy"},"result":{}})", "busy", true},
      {R"({"error":"down"})", "down", true},
      {R"({"error":{"code":-5}})", R"({"code":-5})", true},
  };
  for (const auto& c : cases) {
    Info info;
    auto outcome = DecodeReply(c.body, Client::DecodeInto("getinfo", &info));
    ASSERT_EQ(outcome.has_value(), c.outcome.has_value()) << c.body;
    if (!outcome) continue;
    if (c.outcome->empty()) {
      EXPECT_TRUE(outcome->has_value()) << c.body << ": " << outcome->error().message();
      continue;
    }
    ASSERT_FALSE(outcome->has_value()) << c.body;
    EXPECT_TRUE(outcome->error().message().starts_with(*c.outcome)) << c.body << ": " << outcome->error().message();
    EXPECT_EQ(IsRPCError(outcome->error()), c.refused) << c.body;
  }
}

// A list longer than any honest reply holds is refused before any entry becomes a record; one at
// the limit is read.
TEST(DecodeReply, ListsHaveALimit) {
  for (std::size_t n : {kMaxListEntries, kMaxListEntries + 1}) {
    // Spaced out so that the reply passes the values-per-byte bound, as a real one does.
    std::string body = R"({"result":[)";
    for (std::size_t i = 0; i < n; ++i) body += i == 0 ? "null             " : ",null            ";
    body += "]}";
    std::vector<RPCTx> txs;
    auto outcome = DecodeReply(body, Client::DecodeInto("getmempool", &txs));
    ASSERT_TRUE(outcome);
    if (n == kMaxListEntries) {
      EXPECT_TRUE(outcome->has_value());
      EXPECT_EQ(txs.size(), n);
    } else {
      ASSERT_FALSE(outcome->has_value());
      EXPECT_EQ(outcome->error().message(), "the node's answer to getmempool could not be read: a list of " +
                                                std::to_string(n) + " entries, far more than any QEL record holds");
      EXPECT_TRUE(txs.empty());
    }
  }
}

}  // namespace
}  // namespace qel::winwallet
