#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/process.h"
#include "util/context.h"
#include "util/error.h"
#include "util/files.h"
#include "util/hex.h"
#include "util/json.h"
#include "util/quote.h"
#include "util/secret.h"

namespace qel::util {
namespace {

TEST(Hex, RoundTripAndRejects) {
  std::vector<std::uint8_t> bytes{0x00, 0xab, 0xff, 0x10};
  EXPECT_EQ(HexEncode(bytes), "00abff10");
  EXPECT_EQ(HexDecode("00ABff10").value(), bytes);
  for (const char* bad : {"0", "0g", "0x00", " 00", "abc"}) {
    EXPECT_FALSE(HexDecode(bad).has_value()) << bad;
  }
  EXPECT_TRUE(HexDecode("").value().empty());
}

TEST(Quoted, EscapesLikeTheMessagesNeed) {
  struct Case { std::string in, want; };
  const Case cases[] = {
      {"", R"("")"},
      {" mainnet", R"(" mainnet")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\n", R"("tab\there\n")"},
      {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},       // printable UTF-8 stays
      {"\xff", R"("\xff")"},                     // not UTF-8
      {"a\xc2\xa0" "b", R"("a\u00a0b")"},        // no-break space
      {"\xe2\x80\xae", R"("\u202e")"},           // direction override
  };
  for (const auto& c : cases) EXPECT_EQ(Quoted(c.in), c.want) << c.in;
}

TEST(Error, WrappedKindStaysVisible) {
  Error inner = CancelledError();
  Error outer = inner.wrap("block 12: " + inner.message());
  EXPECT_EQ(outer.message(), "block 12: context canceled");
  EXPECT_EQ(outer.kind(), ErrorKind::Other);
  EXPECT_TRUE(outer.is(ErrorKind::Cancelled));
  EXPECT_FALSE(Error("x").is(ErrorKind::Cancelled));
}

TEST(SecretBytes, MovesAndWipes) {
  auto a = SecretBytes::FromString("passphrase");
  auto b = std::move(a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b.view(), "passphrase");
  EXPECT_TRUE(b.Equals(SecretBytes::FromString("passphrase")));
  EXPECT_FALSE(b.Equals(SecretBytes::FromString("passphrasf")));
  b.wipe();
  EXPECT_TRUE(b.empty());
}

TEST(Context, CancelReachesChildrenNotParents) {
  auto root = Context::Background();
  auto child = root.WithCancel();
  auto grandchild = child.WithCancel();
  EXPECT_FALSE(grandchild.Done());
  grandchild.Cancel();
  EXPECT_FALSE(child.Done());
  auto other = child.WithCancel();
  child.Cancel();
  ASSERT_TRUE(other.Err().has_value());
  EXPECT_TRUE(other.Err()->is(ErrorKind::Cancelled));
  EXPECT_FALSE(root.Done());
}

TEST(Context, DeadlineEndsSleep) {
  auto ctx = Context::Background().WithTimeout(std::chrono::milliseconds(20));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ctx.SleepFor(std::chrono::seconds(5)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(ctx.Err()->is(ErrorKind::DeadlineExceeded));
  EXPECT_EQ(ctx.Err()->message(), "context deadline exceeded");
}

TEST(Json, DumpEscapesAndLookupIgnoresCase) {
  Json v = {{"b", "<a&b>"}, {"a", nullptr}};
  EXPECT_EQ(DumpJSON(v), "{\n  \"b\": \"\\u003ca\\u0026b\\u003e\",\n  \"a\": null\n}");
  EXPECT_EQ(DumpJSON(v, {.indent = -1, .escape_html = false}), R"({"b":"<a&b>","a":null})");
  auto parsed = ParseJSON(R"({"Crypto": 1, "crypto": 2, "KDF": 3})").value();
  EXPECT_EQ(*FindKey(parsed, "crypto"), 2);
  EXPECT_EQ(*FindKey(parsed, "kdf"), 3);
  EXPECT_EQ(FindKey(parsed, "mac"), nullptr);
  EXPECT_FALSE(ParseJSON("{} x").has_value());
  EXPECT_FALSE(ParseJSON("").has_value());
}

TEST(Json, HostileNestingIsRefusedBeforeParsing) {
  // An object member nested deeply: growing the object copies the member recursively.
  const auto nested = [](int depth) {
    return R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"y":1})";
  };
  EXPECT_TRUE(ParseJSON(nested(kMaxJSONDepth - 1)));
  auto deep = ParseJSON(nested(200000));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "the JSON is nested too deeply");
  // Brackets inside strings, escaped quotes included, are text.
  EXPECT_FALSE(NestedDeeperThan(R"(["[[[\"[[[", "{{{"])", 1));
  EXPECT_TRUE(NestedDeeperThan(R"(["\\", [1]])", 1));  // an escaped backslash ends before the quote
}

TEST(Files, AtomicWriteModesAndNoOverwrite) {
  test::TempDir dir;
  auto sub = dir / "a" / "b";
  ASSERT_TRUE(MakeDirs(sub, 0700));
  struct stat st {};
  ASSERT_EQ(stat(sub.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto file = sub / "f.json";
  ASSERT_TRUE(WriteFileAtomic(file, "one"));
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(WriteFileAtomic(file, "two"));
  EXPECT_EQ(ReadFile(file).value(), "two");
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

  auto refused = WriteFileAtomic(file, "three", {.no_overwrite = true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(ReadFile(file).value(), "two");
}

TEST(Files, FaultBeforeRenameKeepsOldFile) {
  test::TempDir dir;
  auto file = dir / "settings.json";
  ASSERT_TRUE(WriteFileAtomic(file, "old"));
  for (SaveStep stop : {SaveStep::kCreateTemp, SaveStep::kWriteTemp, SaveStep::kSyncTemp, SaveStep::kRename}) {
    SetSaveFaultHookForTesting([stop](SaveStep step, const std::filesystem::path&) { return step != stop; });
    EXPECT_FALSE(WriteFileAtomic(file, "new"));
    SetSaveFaultHookForTesting(nullptr);
    EXPECT_EQ(ReadFile(file).value(), "old");
  }
}

TEST(Files, ReadErrorsAreSentences) {
  test::TempDir dir;
  auto missing = ReadFile(dir / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open " + (dir / "nope").string() + ": no such file or directory");
  EXPECT_FALSE(ReadFile(dir.path()));
  test::WriteText(dir / "big", std::string(100, 'x'));
  EXPECT_FALSE(ReadFile(dir / "big", 99));
  EXPECT_TRUE(ReadFile(dir / "big", 100));
}

}  // namespace
}  // namespace qel::util

#include "util/strings.h"

namespace qel::util {
namespace {

TEST(TrimSpace, AsciiAndPastedUnicodeSpaces) {
  EXPECT_EQ(TrimSpace(" \t\r\n x y \v\f"), "x y");
  EXPECT_EQ(TrimSpace("\xc2\xa0" "12.5\xe2\x80\x83\xe3\x80\x80"), "12.5");  // no-break, em, ideographic
  EXPECT_EQ(TrimSpace("\xe2\x80\x8b" "a"), "\xe2\x80\x8b" "a");             // zero-width space is no space
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(TrimSpace("\xc2"), "\xc2");  // a cut sequence stays
}

}  // namespace
}  // namespace qel::util
