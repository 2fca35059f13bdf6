/*
 * Pins the exact text of printed JSON and the way a fatal error ends the program. The JSON tests
 * capture standard output and compare whole strings, so key order, indentation and escapes all
 * count. The death tests run in a child process, since the call under test exits.
 */
#include "cli/output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace qel::cli {
namespace {

std::string printed(const util::Json& value) {
  testing::internal::CaptureStdout();
  PrintJSON(value);
  // Pushes out what stdio still buffers before the captured text is read.
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(PrintJSON, IndentsEscapesAndKeepsKeyOrder) {
  util::Json record = util::Json::object();
  record["zeta"] = "<b>&</b>";
  record["alpha"] = 1;
  record["list"] = nullptr;  // an absent list
  record["empty"] = util::Json::array();
  EXPECT_EQ(printed(record),
            "{\n"
            "  \"zeta\": \"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\",\n"
            "  \"alpha\": 1,\n"
            "  \"list\": null,\n"
            "  \"empty\": []\n"
            "}\n");
}

TEST(PrintJSON, MapsComeOutSorted) {
  // The map compares bytes, so the capital B (0x42) comes before a (0x61).
  std::map<std::string, int> ad_hoc{{"b", 2}, {"a", 1}, {"B", 0}};
  EXPECT_EQ(printed(util::Json(ad_hoc)), "{\n  \"B\": 0,\n  \"a\": 1,\n  \"b\": 2\n}\n");
  EXPECT_EQ(printed(util::Json()), "null\n");
}

TEST(DieDeathTest, WritesTheErrorLineAndExitsWithOne) {
  EXPECT_EXIT(Die("no wallet at /x"), testing::ExitedWithCode(1), "^Error: no wallet at /x\n$");
  EXPECT_EXIT(Die(util::Error("timed out")), testing::ExitedWithCode(1), "^Error: timed out\n$");
  EXPECT_EXIT(Die("block {}: {}", 12, "bad"), testing::ExitedWithCode(1),
              "^Error: block 12: bad\n$");
  const std::string owned = "owned text";
  EXPECT_EXIT(Die(owned), testing::ExitedWithCode(1), "^Error: owned text\n$");
}

}  // namespace
}  // namespace qel::cli
