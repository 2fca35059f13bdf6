/*
 * Checks the conversion between amounts typed by a user and whole units, where 1 QEL is 100000000
 * units. ParseAmount goes from text to units or to an error message, FormatAmount and
 * FormatGrouped go back to text without and with thousands separators, and A bundles the three
 * forms for JSON. The round-trip test ties both directions together over random values up to the
 * largest 64-bit number.
 */
#include <gtest/gtest.h>

#include <random>

#include "util/json.h"
#include "winwallet/amount.h"

namespace qel::winwallet {
namespace {

TEST(ParseAmount, AcceptedTexts) {
  struct Case {
    const char* text;
    std::uint64_t units;
  };
  // Blanks at both ends, an optional QEL suffix and underscores are dropped first. Either side of
  // the dot may be empty, so "5." is 5 * 100000000 units and a lone "." is 0. Leading zeros do not
  // count towards overflow. The largest accepted text is 2^64 - 1 units.
  const Case cases[] = {
      {"12.5", 1250000000},
      {"12.5 QEL", 1250000000},
      {" 12.5QEL ", 1250000000},
      {"1_2.5", 1250000000},
      {"\t12.5\n", 1250000000},
      {"\xc2\xa0" "12.5\xe3\x80\x80", 1250000000},  // no-break and ideographic spaces
      {"0.00000001", 1},
      {"1_000", 100000000000},
      {"0", 0},
      {"0.0", 0},
      {".", 0},
      {".0", 0},
      {".5", 50000000},
      {"5.", 500000000},
      {"007", 700000000},
      {"0000000000000000000000000001", 100000000},
      {"184467440737.09551615", 18446744073709551615u},
      {"184467440737.09551615 QEL", 18446744073709551615u},
  };
  for (const auto& c : cases) {
    auto r = ParseAmount(c.text);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().message();
    EXPECT_EQ(*r, c.units) << c.text;
  }
}

TEST(ParseAmount, RefusedTextsInCheckOrder) {
  struct Case {
    const char* text;
    const char* want;
  };
  // The first check that fails decides the message: empty, sign, comma, not a number, too many
  // decimals, too large. So "x,1.2.3" is told about the comma. Messages quote the text after
  // clean-up: "-1_0,5" appears as "-10,5", and "12.5  QEL" loses one blank with its suffix and
  // keeps the other.
  const Case cases[] = {
      {"", "enter an amount"},
      {"   ", "enter an amount"},
      {"QEL", "enter an amount"},
      {" QEL", "enter an amount"},
      {"___", "enter an amount"},
      {"-1", R"(amount "-1" must be positive)"},
      {"-1_0,5", R"(amount "-10,5" must be positive)"},  // sign before the comma
      {"1,5", "use a dot for decimals, e.g. 12.5, and no thousands separators"},
      {"1,000", "use a dot for decimals, e.g. 12.5, and no thousands separators"},
      {"x,1.2.3", "use a dot for decimals, e.g. 12.5, and no thousands separators"},
      {"1.2.3", R"("1.2.3" is not a number)"},
      {"12.5  QEL", R"("12.5 " is not a number)"},
      {"5 qel", R"("5 qel" is not a number)"},
      {"+5", R"("+5" is not a number)"},
      {"1e5", R"("1e5" is not a number)"},
      {"\xd9\xa1\xd9\xa2", "\"\xd9\xa1\xd9\xa2\" is not a number"},  // Arabic-Indic digits
      {"0.12a", R"("0.12a" is not a number)"},
      {"0.000000001", "QEL has at most 8 decimal places"},
      {"184467440737.09551616", "amount is too large"},
      {"184467440738", "amount is too large"},
      {"123456789012345678901234567890", "amount is too large"},
  };
  for (const auto& c : cases) {
    auto r = ParseAmount(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.want) << c.text;
  }
}

TEST(FormatAmount, CoinAndDisplayText) {
  struct Case {
    std::uint64_t units;
    const char* coin;
    const char* display;
  };
  // Trailing zeros of the fraction are dropped, and the dot with them when nothing is left.
  // Separators go into the whole part only and start at 1,000.
  const Case cases[] = {
      {0, "0", "0"},
      {1, "0.00000001", "0.00000001"},
      {100000000, "1", "1"},
      {150000000, "1.5", "1.5"},
      {99900000000, "999", "999"},
      {100000000000, "1000", "1,000"},
      {123456789012345, "1234567.89012345", "1,234,567.89012345"},
      {18446744073709551615u, "184467440737.09551615", "184,467,440,737.09551615"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatAmount(c.units), c.coin) << c.units;
    EXPECT_EQ(FormatGrouped(c.units), c.display) << c.units;
  }
}

TEST(FormatAmount, ParsesBackForRandomUnits) {
  // The fixed seed gives the same values on each run, so a failure can be repeated. The list
  // starts with the edges around one coin and both ends of the range.
  std::mt19937_64 rng(20240611);
  std::vector<std::uint64_t> values{0, 1, 99999999, 100000000, 18446744073709551615u};
  for (int i = 0; i < 2000; ++i) {
    // Spread over every magnitude, not just the huge numbers a uniform draw gives.
    values.push_back(rng() >> (rng() % 64));
  }
  for (std::uint64_t u : values) {
    EXPECT_EQ(ParseAmount(FormatAmount(u)).value(), u) << u;
    std::string grouped = FormatGrouped(u);
    // ParseAmount refuses commas, so the grouped text must lose them before it can be read back.
    std::erase(grouped, ',');
    EXPECT_EQ(ParseAmount(grouped).value(), u) << u;
  }
}

TEST(Amt, ThreeFormsInJSON) {
  const Amt a = A(123456789012345);
  EXPECT_EQ(a, (Amt{"123456789012345", "1234567.89012345", "1,234,567.89012345"}));
  // The units are written as a text too, so a JSON reader that keeps numbers as floating point
  // cannot round them.
  const util::Json j = a;
  EXPECT_EQ(util::DumpJSON(j, {.indent = -1}),
            R"({"units":"123456789012345","qel":"1234567.89012345","display":"1,234,567.89012345"})");
  EXPECT_EQ(util::DumpJSON(util::Json(A(0)), {.indent = -1}), R"({"units":"0","qel":"0","display":"0"})");
}

}  // namespace
}  // namespace qel::winwallet
