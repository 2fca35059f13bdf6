/*
 * Checks how ParseArgs splits an argument list into words and flag values, and how ParseInt64
 * reads integer text. Tables pair inputs with the expected words, values or exact error text, and
 * each ParseArgs result is judged by its outcome: Ok fills words and flags, Help keeps the words
 * read before it, Error brings a message and no words. The last test builds random lists and
 * checks only such general rules. The tests share no state.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qel::cli {
namespace {

using Words = std::vector<std::string>;

ParsedArgs parse(const Words& args) { return ParseArgs(args); }

struct WordsCase {
  const char* name;
  Words args;
  Words words;
};

TEST(ParseArgs, FlagsAnywhereAmongTheWords) {
  // The argument after -nonce belongs to the flag: in "between arguments" the 7 disappears, while
  // sign, 0xabc and 12.5 keep their order. Both spellings of version come back as words with their
  // dashes.
  const std::vector<WordsCase> cases = {
      {"nothing", {}, {}},
      {"only flags", {"-json", "--browser"}, {}},
      {"before the word", {"-json", "balance"}, {"balance"}},
      {"after the word", {"balance", "-json"}, {"balance"}},
      {"between arguments", {"sign", "0xabc", "-nonce", "7", "12.5"}, {"sign", "0xabc", "12.5"}},
      {"value flag before the word", {"-nonce", "7", "sign", "0xabc", "12.5"},
       {"sign", "0xabc", "12.5"}},
      {"double dash ends flags", {"--", "-x"}, {"-x"}},
      {"double dash after a word", {"send", "--", "-5", "-json"}, {"send", "-5"}},
      {"double dash at the end", {"info", "--"}, {"info"}},
      {"double dash twice", {"--", "--"}, {"--"}},
      {"-version is a word", {"-json", "-version"}, {"-version"}},
      {"--version is a word", {"--version", "-y"}, {"--version"}},
      {"lone dash is a word", {"-"}, {"-"}},
      {"empty word", {""}, {""}},
      {"gui and more", {"gui", "extra", "-browser"}, {"gui", "extra"}},
  };
  for (const auto& c : cases) {
    ParsedArgs p = parse(c.args);
    EXPECT_EQ(p.outcome, ParseOutcome::Ok) << c.name << ": " << p.error;
    EXPECT_EQ(p.words, c.words) << c.name;
  }
}

TEST(ParseArgs, SetsEveryFlag) {
  ParsedArgs p = parse({"--key=/tmp/w.json", "-node", "http://127.0.0.1:1", "-fee", "0.5", "-y",
                        "info", "-nonce=12", "--json", "-out", "f.hex", "-all", "-browser",
                        "-debug-ui"});
  ASSERT_EQ(p.outcome, ParseOutcome::Ok) << p.error;
  EXPECT_EQ(p.words, Words{"info"});
  EXPECT_EQ(p.flags.key, "/tmp/w.json");
  EXPECT_EQ(p.flags.node, "http://127.0.0.1:1");
  EXPECT_EQ(p.flags.fee, "0.5");
  EXPECT_TRUE(p.flags.y);
  EXPECT_EQ(p.flags.nonce, 12);
  EXPECT_TRUE(p.flags.json);
  EXPECT_EQ(p.flags.out, "f.hex");
  EXPECT_TRUE(p.flags.all);
  EXPECT_TRUE(p.flags.browser);
  EXPECT_TRUE(p.flags.debug_ui);

  // Without flags the nonce is -1, which keeps a missing -nonce apart from -nonce 0.
  ParsedArgs defaults = parse({"info"});
  EXPECT_EQ(defaults.flags.nonce, -1);
  EXPECT_TRUE(defaults.flags.key.empty());
  EXPECT_FALSE(defaults.flags.json);
}

TEST(ParseArgs, ValuesOfFlags) {
  // A text flag takes the next argument even when it starts with a dash.
  EXPECT_EQ(parse({"-key", "-json"}).flags.key, "-json");
  // The text -json was used up as the value of -key, so it must not switch json on as well.
  EXPECT_FALSE(parse({"-key", "-json"}).flags.json);
  // "=" may give an empty text or one with "=" inside.
  EXPECT_EQ(parse({"-out="}).flags.out, "");
  EXPECT_EQ(parse({"-node=a=b"}).flags.node, "a=b");
  // A bool flag never takes the next argument.
  ParsedArgs b = parse({"-y", "false"});
  // Turning a bool flag off takes the "=" form, as in -json=false; a separate false is just a
  // word.
  EXPECT_TRUE(b.flags.y);
  EXPECT_EQ(b.words, Words{"false"});
  // The last occurrence wins.
  EXPECT_FALSE(parse({"-json", "x", "-json=false"}).flags.json);
  EXPECT_EQ(parse({"-fee", "1", "-fee", "2"}).flags.fee, "2");

  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    EXPECT_TRUE(parse({std::string("-json=") + t}).flags.json) << t;
  }
  // The bare -json sets the flag first, so a false result proves the second value was applied.
  // Without it the default false would pass even if the text were ignored.
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    ParsedArgs p = parse({"-json", std::string("--json=") + f});
    EXPECT_EQ(p.outcome, ParseOutcome::Ok) << f;
    EXPECT_FALSE(p.flags.json) << f;
  }
}

struct ErrorCase {
  Words args;
  std::string error;
};

TEST(ParseArgs, ErrorsNameTheFlag) {
  // An undefined flag is named with one dash however it was typed, so --Json is reported as -Json,
  // and case matters. Bad syntax instead repeats the argument as given, as in --=x.
  // 9223372036854775808 is one above the int64 maximum, hence a range error and not a parse error.
  const std::vector<ErrorCase> cases = {
      {{"-zzz"}, "flag provided but not defined: -zzz"},
      {{"info", "--Json"}, "flag provided but not defined: -Json"},
      {{"-version=1"}, "flag provided but not defined: -version"},
      {{"-nonce"}, "flag needs an argument: -nonce"},
      {{"sign", "a", "b", "--key"}, "flag needs an argument: -key"},
      {{"-nonce=abc"}, "invalid value \"abc\" for flag -nonce: parse error"},
      {{"-nonce", ""}, "invalid value \"\" for flag -nonce: parse error"},
      {{"-nonce", "1.5"}, "invalid value \"1.5\" for flag -nonce: parse error"},
      {{"-nonce", "99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -nonce: value out of range"},
      {{"-nonce", "9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -nonce: value out of range"},
      {{"-json=maybe"}, "invalid boolean value \"maybe\" for -json: parse error"},
      {{"-y="}, "invalid boolean value \"\" for -y: parse error"},
      {{"-="}, "bad flag syntax: -="},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"---"}, "bad flag syntax: ---"},
      {{"info", "-\x01"}, "flag provided but not defined: -\x01"},
  };
  for (const auto& c : cases) {
    ParsedArgs p = parse(c.args);
    EXPECT_EQ(p.outcome, ParseOutcome::Error) << c.error;
    EXPECT_EQ(p.error, c.error);
    EXPECT_TRUE(p.words.empty()) << c.error;
  }
}

TEST(ParseArgs, HelpFlags) {
  for (const char* h : {"-h", "-help", "--h", "--help", "-help=x"}) {
    // The unknown -zzz stands behind the help flag and is not reached, so the outcome is Help and
    // not Error.
    ParsedArgs help = parse({"balance", h, "-zzz"});
    EXPECT_EQ(help.outcome, ParseOutcome::Help) << h;
    EXPECT_EQ(help.words, Words{"balance"}) << h;
  }
  // After "--" the help word is an ordinary word.
  ParsedArgs p = parse({"--", "-h"});
  EXPECT_EQ(p.outcome, ParseOutcome::Ok);
  EXPECT_EQ(p.words, Words{"-h"});
  // An error before the help flag wins, as parsing stops there.
  EXPECT_EQ(parse({"-zzz", "-h"}).outcome, ParseOutcome::Error);
}

struct IntCase {
  const char* text;
  bool ok;
  std::int64_t value;
  const char* error;
};

TEST(ParseInt64, AcceptsTheFlagNumberForms) {
  // The prefix picks the base: 0x1F is 31, and a plain leading zero means octal, so 017 is 1*8+7 =
  // 15 and 08 fails. Underscores may stand between digits or after a prefix, but not first, last
  // or doubled. The range is lopsided: -9223372036854775808 fits although its positive twin does
  // not. Too many digits followed by an x still give the range error.
  const std::vector<IntCase> cases = {
      {"0", true, 0, ""},
      {"-1", true, -1, ""},
      {"+42", true, 42, ""},
      {"0x1F", true, 31, ""},
      {"0X1f", true, 31, ""},
      {"0o17", true, 15, ""},
      {"017", true, 15, ""},
      {"0b101", true, 5, ""},
      {"1_000", true, 1000, ""},
      {"0x_1", true, 1, ""},
      {"9223372036854775807", true, INT64_MAX, ""},
      {"-9223372036854775808", true, INT64_MIN, ""},
      {"-9223372036854775809", false, 0, "value out of range"},
      {"18446744073709551616", false, 0, "value out of range"},
      {"99999999999999999999999x", false, 0, "value out of range"},
      {"", false, 0, "parse error"},
      {"-", false, 0, "parse error"},
      {"+-1", false, 0, "parse error"},
      {"08", false, 0, "parse error"},
      {"0x", false, 0, "parse error"},
      {"0b2", false, 0, "parse error"},
      {"_1", false, 0, "parse error"},
      {"1__0", false, 0, "parse error"},
      {"1_", false, 0, "parse error"},
      {" 1", false, 0, "parse error"},
      {"1e3", false, 0, "parse error"},
  };
  for (const auto& c : cases) {
    std::int64_t v = 0;
    std::string error;
    EXPECT_EQ(ParseInt64(c.text, v, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    } else {
      // A failed row checks the message alone; what ParseInt64 leaves in v is not pinned down
      // here.
      EXPECT_EQ(error, c.error) << c.text;
    }
  }
}

// Arbitrary argument lists never crash and always end in one of the three outcomes with
// consistent contents.
TEST(ParseArgs, SurvivesArbitraryArguments) {
  const std::vector<std::string> pieces = {"-", "--", "---", "=", "-=", "json", "-json",
                                           "nonce", "-nonce", "-nonce=", "=1", "x", "",
                                           "-h", "-key", "\xff", "-y=t", "0x"};
  // The fixed start value makes a failure repeatable, as the same lists are built on each run.
  std::uint32_t state = 12345;
  for (int round = 0; round < 20000; ++round) {
    Words args;
    const int count = static_cast<int>(state % 6);
    for (int i = 0; i < count; ++i) {
      state = state * 1664525u + 1013904223u;
      // The lowest bits of a generator that wraps at 2^32 repeat after a few steps, so the index
      // comes from higher ones.
      std::string arg = pieces[(state >> 8) % pieces.size()];
      state = state * 1664525u + 1013904223u;
      // Gluing on a second piece builds forms the list lacks, such as -nonce=0x.
      if (state & 1) arg += pieces[(state >> 8) % pieces.size()];
      args.push_back(arg);
    }
    // Needed for rounds with count 0: they would otherwise leave state unchanged, and all later
    // rounds would be empty too.
    state = state * 1664525u + 1013904223u;
    ParsedArgs p = ParseArgs(args);
    if (p.outcome == ParseOutcome::Error) {
      EXPECT_FALSE(p.error.empty());
    }
    if (p.outcome == ParseOutcome::Error) {
      EXPECT_TRUE(p.words.empty());
    }
    EXPECT_LE(p.words.size(), args.size());
  }
}

}  // namespace
}  // namespace qel::cli
