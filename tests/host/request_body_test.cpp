/*
 * Feeds raw request bodies to DecodeBody and LimitedBody and checks what comes out. DecodeBody
 * turns the first JSON value of a body into id, method and params, or gives an empty result.
 * LimitedBody collects bytes as they arrive and keeps no more than kBodyLimit of them. The two
 * meet in the middle test, where a cut body still decodes if its first value is complete.
 */
#include "host/request_body.h"

#include <gtest/gtest.h>

#include <string>

namespace qel::host {
namespace {

TEST(DecodeBody, FirstValueOnly) {
  auto req = DecodeBody(R"({"id":7,"method":"state","params":{"a":[1,2]}} and more text {"id":8})");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->id, 7);
  EXPECT_EQ(req->method, "state");
  EXPECT_EQ(req->params, R"({"a":[1,2]})");

  auto bare = DecodeBody(" \n{\"id\":1}");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->method, "");
  EXPECT_EQ(bare->params, "");

  auto null = DecodeBody("null");
  ASSERT_TRUE(null);
  EXPECT_EQ(null->id, 0);
}

TEST(DecodeBody, RefusesWhatIsNoRequest) {
  for (const char* body : {"", "   ", "{", R"({"id":1,"method":"st)", "[1,2]", "\"text\"", "garbage {}",
                           R"({"id":"7"})", R"({"id":1.5})", R"({"method":5})"}) {
    EXPECT_FALSE(DecodeBody(body)) << body;
  }
}

TEST(LimitedBody, KeepsTheFirstMebibyteAndNotesTheRest) {
  const std::string request = R"({"id":3,"method":"checkAmount","params":{"amount":"1"}})";
  {
    // The value ends within the limit: answered even though more follows.
    LimitedBody body;
    body.Append(request.data(), request.size());
    // The padding alone fills the limit, so the request in front of it pushes the total over.
    const std::string padding(kBodyLimit, ' ');
    body.Append(padding.data(), padding.size());
    EXPECT_TRUE(body.cut());
    EXPECT_EQ(body.kept().size(), kBodyLimit);
    auto req = DecodeBody(body.kept());
    ASSERT_TRUE(req);
    EXPECT_EQ(req->method, "checkAmount");
  }
  {
    // The value does not end within the limit.
    LimitedBody body;
    const std::string head = R"({"id":3,"method":"checkAmount","params":")";
    body.Append(head.data(), head.size());
    const std::string filler(kBodyLimit, 'a');
    body.Append(filler.data(), filler.size());
    body.Append("\"}", 2);
    EXPECT_TRUE(body.cut());
    EXPECT_FALSE(DecodeBody(body.kept()));
  }
  {
    // Exactly the limit, value closing on the last byte.
    std::string exact = R"({"id":1,"method":")";
    // The two bytes subtracted are the closing quote and brace.
    exact += std::string(kBodyLimit - exact.size() - 2, 'm') + "\"}";
    ASSERT_EQ(exact.size(), kBodyLimit);
    LimitedBody body;
    body.Append(exact.data(), exact.size());
    EXPECT_FALSE(body.cut());
    EXPECT_TRUE(DecodeBody(body.kept()));
  }
}

TEST(DecodeBody, NestingBeyondTheLimitIsRefused) {
  const auto nested = [](int depth) {
    // The object is one level itself, so depth - 1 arrays inside it make depth levels.
    return R"({"id":1,"params":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  auto deepest = DecodeBody(nested(kMaxNesting));
  ASSERT_TRUE(deepest);
  // params is the source text: one opening and one closing bracket per array.
  EXPECT_EQ(deepest->params.size(), 2u * (kMaxNesting - 1));
  EXPECT_FALSE(DecodeBody(nested(kMaxNesting + 1)));
  // Brackets inside strings do not count.
  EXPECT_TRUE(DecodeBody(R"({"id":1,"method":")" + std::string(20000, '[') + R"(\""})"));
}

}  // namespace
}  // namespace qel::host
