/*
 * Checks the utility layer by results a caller can see: escaped and clipped text, JSON limits,
 * secret memory, errors, contexts, and file writes, reads and locks. The file tests work in a
 * TempDir of their own. Where a return value would not prove enough, a test looks further: at the
 * kernel's account of a mapping, at a forked child's exit status, or at what is left in a folder
 * after a save was made to fail. The save fault hook outlasts the call that sets it, so the test
 * using it must clear it again.
 */
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "support/file_access.h"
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
  // "0x00" has an even number of characters, so its x alone must get it refused, while "abc" has
  // valid digits but half a byte too few.
  for (const char* bad : {"0", "0g", "0x00", " 00", "abc"}) {
    EXPECT_FALSE(HexDecode(bad).has_value()) << bad;
  }
  // An empty text is a valid result of no bytes, not a failure.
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

// Unlike Quoted, Visible adds no quotes around the text, leaves quotes and backslashes alone and
// keeps a no-break space. Its result is for reading and cannot be turned back without doubt: a
// backslash in the input looks like one from an escape.
TEST(Visible, EscapesWhatDrivesATerminalAndKeepsTheRest) {
  struct Case { std::string in, want; bool keep_line_ends = false; };
  const Case cases[] = {
      {"plain \"quoted\" back\\slash caf\xc3\xa9", "plain \"quoted\" back\\slash caf\xc3\xa9"},
      {"\x1b[2J\x1b]52;c;ZXZpbA==\x07", R"(\x1b[2J\x1b]52;c;ZXZpbA==\a)"},
      {"a\r\nb\tc\x7f", R"(a\r\nb\tc\x7f)"},
      {"a\r\nb", "a\\r\nb", true},                          // the line end kept, the return not
      {"\xc2\x9b" "1m \x9b", R"(\u009b1m \x9b)"},           // C1 encoded and as a raw byte
      {"\xe2\x80\xae" "evil \xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\x8f",
       R"(\u202eevil \u2066x\u2069 \u200f)"},                // overrides, isolates, marks
      {"a\xc2\xa0" "b", "a\xc2\xa0" "b"},                     // a no-break space is only a space
  };
  for (const auto& c : cases) EXPECT_EQ(Visible(c.in, c.keep_line_ends), c.want) << c.in;
}

TEST(Json, DumpEscapesWhatDrivesATerminal) {
  const Json value = "a\x7f b\xc2\x9b c\xe2\x80\xae d\xe2\x81\xa6 e\x1b f\xc3\xa9";
  EXPECT_EQ(DumpJSON(value, {.indent = -1}), R"("a\u007f b\u009b c\u202e d\u2066 e\u001b f)" "\xc3\xa9\"");
}

// The limit counts bytes of the text, and the mark comes on top. "ab\xc3\xa9" has four bytes; a
// cut at 3 would split the last character, so it falls back to 2. A text exactly at the limit is
// left whole.
TEST(Clipped, CutsOnACharacterBoundaryWithAMark) {
  EXPECT_EQ(Clipped("short", 5), "short");
  EXPECT_EQ(Clipped("longer", 4), "long ...(cut)");
  EXPECT_EQ(Clipped("ab\xc3\xa9", 3), "ab ...(cut)");  // not half of the \xc3\xa9
}

TEST(CheckJSONBounds, DepthValuesAndMembers) {
  // The containers count as values and object keys do not. Seven numbers in an array make 1 + 7 =
  // 8 and pass, eight make 9 and fail; the last case has an array, three objects and three
  // numbers, 7 in all.
  const JSONBounds bounds{.max_depth = 3, .max_values = 8, .max_members = 3};
  struct Case { std::string text; std::string error; };
  const Case cases[] = {
      {R"({"a":[[1]]})", ""},
      {R"({"a":[[[1]]]})", "it is nested more than 3 levels deep"},
      {R"({"a":"[[[[[[[[\"]]]"})", ""},                      // brackets inside a text are text
      {"[1,2,3,4,5,6,7]", ""},
      {"[1,2,3,4,5,6,7,8]", "it holds more than 8 values"},
      {R"({"a":1,"b":2,"c":3})", ""},
      {R"({"a":1,"b":2,"c":3,"d":4})", "it has an object with more than 3 members"},
      {R"([{"a":1},{"b":2},{"c":3}])", ""},                    // members counted per object
  };
  for (const auto& c : cases) {
    auto got = CheckJSONBounds(c.text, bounds);
    EXPECT_EQ(got ? "" : got.error().message(), c.error) << c.text;
  }
  // Far deeper than any stack would survive, in one pass.
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  // max_values is raised above the million arrays here, so the depth limit is what has to stop
  // this text.
  EXPECT_FALSE(CheckJSONBounds(deep, {.max_depth = 64, .max_values = 1u << 30, .max_members = 1024}));
}

// The flags /proc/self/smaps gives the mapping that holds addr ("rd wr mr dd lo ...").
std::string MappingFlags(const void* addr) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(addr);
  bool inside = false;
  // inside keeps its value from one range line to the next, which ties a VmFlags line to the
  // mapping it belongs to.
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t lo = 0, hi = 0;
    // A mapping's first line starts with its range; the lines after it are "Name: value".
    if (std::sscanf(line.c_str(), "%lx-%lx", &lo, &hi) == 2) inside = lo <= at && at < hi;
    // substr(8) cuts off "VmFlags:" but keeps the space behind it. With the space added at the
    // end, a search for " dd " also matches the first or last flag.
    if (inside && line.starts_with("VmFlags:")) return line.substr(8) + " ";
  }
  // With no mapping found the empty text contains no flag, so the caller's check fails rather than
  // passes.
  return "";
}

TEST(SecretBytes, LiveInPagesLeftOutOfCoreDumpsAndLocked) {
  SecretBytes secret = SecretBytes::FromString("correct horse battery staple");
  const std::string flags = MappingFlags(secret.data());
  // The kernel writes dd for a mapping left out of core dumps and lo for one locked in memory.
  EXPECT_NE(flags.find(" dd "), std::string::npos) << flags;
  // Locking needs the privilege or room under the limit; as root there is always room.
  // AddressSanitizer turns mlock into nothing, so its build cannot show the lock.
#ifndef QEL_SANITIZED
  if (::geteuid() == 0) {
    EXPECT_NE(flags.find(" lo "), std::string::npos) << flags;
  }
#endif
  EXPECT_EQ(secret.view(), "correct horse battery staple");
}

TEST(SecretBytes, ProcessCanBeKeptOutOfCoreDumps) {
  // In a child, so that this test process stays as it was.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // A failed EXPECT in the child would be recorded in the child's copy of the test state and be
  // lost, so the outcome travels as the exit status. _exit also keeps the child from running the
  // remaining tests.
  if (pid == 0) {
    // The process must be dumpable to begin with, or the 0 found afterwards would prove nothing.
    const bool before = ::prctl(PR_GET_DUMPABLE) == 1;
    const bool done = KeepOutOfCoreDumps();
    ::_exit(before && done && ::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Error, WrappedKindStaysVisible) {
  Error inner = CancelledError();
  // wrap takes the whole new message, so the inner text is joined on by the caller.
  Error outer = inner.wrap("block 12: " + inner.message());
  EXPECT_EQ(outer.message(), "block 12: context canceled");
  // The outer error has a kind of its own, Other; is() also looks at the wrapped error and still
  // finds Cancelled.
  EXPECT_EQ(outer.kind(), ErrorKind::Other);
  EXPECT_TRUE(outer.is(ErrorKind::Cancelled));
  EXPECT_FALSE(Error("x").is(ErrorKind::Cancelled));
}

TEST(SecretBytes, MovesAndWipes) {
  auto a = SecretBytes::FromString("passphrase");
  auto b = std::move(a);
  // Moving hands the bytes over and leaves the source empty, so the secret does not remain in two
  // places.
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b.view(), "passphrase");
  EXPECT_TRUE(b.Equals(SecretBytes::FromString("passphrase")));
  // The two differ in their last byte alone, so comparing lengths or a prefix would not tell them
  // apart.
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
  // This context is made after grandchild was cancelled, from a child that is still live.
  // Cancelling child must then reach it, while root stays untouched.
  auto other = child.WithCancel();
  child.Cancel();
  ASSERT_TRUE(other.Err().has_value());
  EXPECT_TRUE(other.Err()->is(ErrorKind::Cancelled));
  EXPECT_FALSE(root.Done());
}

TEST(Context, DeadlineEndsSleep) {
  auto ctx = Context::Background().WithTimeout(std::chrono::milliseconds(20));
  auto start = std::chrono::steady_clock::now();
  // SleepFor returns false when the context ends first. The 20 ms deadline cuts the 5 s sleep
  // short, and the bound of 2 s leaves room for a slow machine while still ruling out the full
  // sleep.
  EXPECT_FALSE(ctx.SleepFor(std::chrono::seconds(5)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(ctx.Err()->is(ErrorKind::DeadlineExceeded));
  EXPECT_EQ(ctx.Err()->message(), "context deadline exceeded");
}

TEST(Json, DumpEscapesAndLookupIgnoresCase) {
  Json v = {{"b", "<a&b>"}, {"a", nullptr}};
  // Members come out in the order they were given, b before a. The characters <, > and & are
  // escaped unless escape_html is off.
  EXPECT_EQ(DumpJSON(v), "{\n  \"b\": \"\\u003ca\\u0026b\\u003e\",\n  \"a\": null\n}");
  EXPECT_EQ(DumpJSON(v, {.indent = -1, .escape_html = false}), R"({"b":"<a&b>","a":null})");
  auto parsed = ParseJSON(R"({"Crypto": 1, "crypto": 2, "KDF": 3})").value();
  // Two keys differ in case alone here, and the lookup has to give the one spelled as asked.
  EXPECT_EQ(*FindKey(parsed, "crypto"), 2);
  EXPECT_EQ(*FindKey(parsed, "kdf"), 3);
  EXPECT_EQ(FindKey(parsed, "mac"), nullptr);
  // Text after a complete value is an error, and so is no value at all.
  EXPECT_FALSE(ParseJSON("{} x").has_value());
  EXPECT_FALSE(ParseJSON("").has_value());
}

TEST(Json, HostileNestingIsRefusedBeforeParsing) {
  // An object member nested deeply: growing the object copies the member recursively.
  const auto nested = [](int depth) {
    // The object is a level itself, so nested(kMaxJSONDepth - 1) lies exactly on the limit and
    // must parse. The member y comes after x so that the object grows while it already holds the
    // deep value.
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
  EXPECT_ACCESS_BITS(sub, 0700u);

  auto file = sub / "f.json";
  ASSERT_TRUE(WriteFileAtomic(file, "one"));
  EXPECT_ACCESS_BITS(file, 0600u);
  // Replacing an existing file is the default; no_overwrite below has to be asked for.
  ASSERT_TRUE(WriteFileAtomic(file, "two"));
  EXPECT_EQ(ReadFile(file).value(), "two");
  // The content goes to a temporary name first and is renamed into place, so that name must be
  // gone after a successful save.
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
    // The hook returns false at the chosen step, which makes that step fail. Each round breaks the
    // save at a different point, the last being the rename itself, so the old content must still
    // be there.
    SetSaveFaultHookForTesting([stop](SaveStep step, const std::filesystem::path&) { return step != stop; });
    EXPECT_FALSE(WriteFileAtomic(file, "new"));
    // The hook is cleared at once, or it would also make saves in later rounds and tests fail.
    SetSaveFaultHookForTesting(nullptr);
    EXPECT_EQ(ReadFile(file).value(), "old");
    // A failed write (a full disk, say) leaves no temporary file behind.
    std::size_t names = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++names;
    // The one name left is settings.json; a second would be a forgotten temporary file.
    EXPECT_EQ(names, 1u);
  }
}

TEST(Files, ReadRegularFileRefusesFIFOsAtOnce) {
  test::TempDir dir;
  // A plain open of a FIFO for reading waits until someone opens it for writing, and none does
  // here, so a reader without the check would hang. The link shows that the check looks at its
  // target while the message names the path that was given.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "fifo", dir / "link");
  for (const char* name : {"fifo", "link"}) {
    auto read = ReadRegularFile(dir / name);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().message(), (dir / name).string() + " is not a regular file");
  }
  test::WriteText(dir / "file", "text");
  EXPECT_EQ(ReadRegularFile(dir / "file").value(), "text");
}

TEST(Files, LockIsExclusiveAcrossOpens) {
  test::TempDir dir;
  auto first = LockFile(dir / "wallet.json", std::chrono::milliseconds(0));
  ASSERT_TRUE(first);
  // The second attempt comes from the same process, so the lock must hold between separate opens
  // and not just between processes. It gives up after 100 ms with the message below.
  auto second = LockFile(dir / "wallet.json", std::chrono::milliseconds(100));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(),
            "another qel-wallet is changing " + (dir / "wallet.json").string() + "; try again when it has finished");
  // Putting an empty FileLock in its place releases the lock. The next attempt may not wait at
  // all, so it succeeds only if the release has already happened.
  first = FileLock();
  EXPECT_TRUE(LockFile(dir / "wallet.json", std::chrono::milliseconds(0)));
}

TEST(Files, ReadErrorsAreSentences) {
  test::TempDir dir;
  auto missing = ReadFile(dir / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open " + (dir / "nope").string() + ": no such file or directory");
  EXPECT_FALSE(ReadFile(dir.path()));
  test::WriteText(dir / "big", std::string(100, 'x'));
  // The size limit is inclusive: 100 bytes are refused at 99 and read at 100.
  EXPECT_FALSE(ReadFile(dir / "big", 99));
  EXPECT_TRUE(ReadFile(dir / "big", 100));
}

}  // namespace
}  // namespace qel::util

#include "util/strings.h"

namespace qel::util {
namespace {

// Trimming works on whole characters at both ends and leaves the spaces inside. A no-break space
// is the two bytes c2 a0, so a lone c2 must not be taken for one and cut off.
TEST(TrimSpace, AsciiAndPastedUnicodeSpaces) {
  EXPECT_EQ(TrimSpace(" \t\r\n x y \v\f"), "x y");
  EXPECT_EQ(TrimSpace("\xc2\xa0" "12.5\xe2\x80\x83\xe3\x80\x80"), "12.5");  // no-break, em, ideographic
  EXPECT_EQ(TrimSpace("\xe2\x80\x8b" "a"), "\xe2\x80\x8b" "a");             // zero-width space is no space
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(TrimSpace("\xc2"), "\xc2");  // a cut sequence stays
}

}  // namespace
}  // namespace qel::util
