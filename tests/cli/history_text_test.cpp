/*
 * Checks the text the history command prints: durations, single rows, local times and the totals
 * line. The expected strings are compared exactly, so they also fix column widths, signs and digit
 * grouping. Rows depend on the process-wide TZ variable, so tests that print times use a fixture
 * that restores it, and call zone before formatting anything.
 */
#include "cli/history_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ctime>

namespace qel::cli {
namespace {

using namespace std::chrono_literals;

TEST(DurationText, UnitLetters) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* want;
  };
  // Rounding to whole milliseconds comes before the choice of unit: 999600us becomes 1000 ms and
  // prints as "1s", not "1000ms". Hours are the largest unit, so 90000 s is 25h. From a minute up,
  // smaller units are shown even when zero.
  const Case cases[] = {
      {0ns, "0s"},
      {400us, "0s"},
      {500us, "1ms"},
      {850ms, "850ms"},
      {999400us, "999ms"},
      {999600us, "1s"},
      {1s, "1s"},
      {1234ms, "1.234s"},
      {1500ms, "1.5s"},
      {59999ms, "59.999s"},
      {60s, "1m0s"},
      {123500ms, "2m3.5s"},
      {3600s, "1h0m0s"},
      {3723004ms, "1h2m3.004s"},
      {90000s, "25h0m0s"},
  };
  for (const Case& c : cases) EXPECT_EQ(durationText(c.d), c.want) << c.d.count();
}

class HistoryRows : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // Copied, because a later setenv may invalidate the pointer; nullopt records that TZ was not
    // set at all.
    old_tz_ = old ? std::optional<std::string>(old) : std::nullopt;
  }
  void TearDown() override {
    if (old_tz_) ::setenv("TZ", old_tz_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  static void zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  std::optional<std::string> old_tz_;
};

constexpr std::int64_t kMidnightUTC = 1794268800;  // 2026-11-10 00:00 UTC
const std::string kPeer = "0xb6e389a65e8c97c387a33983d86c5ae9928651c5";

winwallet::Entry entry(std::string kind, std::uint64_t height, std::uint64_t amount, std::uint64_t fee,
                       bool pending = false) {
  winwallet::Entry e;
  e.Kind = std::move(kind);
  e.Height = height;
  e.Time = kMidnightUTC + 7 * 60;
  e.Amount = amount;
  e.Fee = fee;
  e.Pending = pending;
  // An unknown kind such as "burned" gets a counterparty too, which shows that its row leaves it
  // out.
  if (e.Kind != "mined" && e.Kind != "self") e.Other = kPeer;
  return e;
}

TEST_F(HistoryRows, LayoutByKind) {
  zone("UTC0");
  winwallet::Entry mined = entry("mined", 500, 5000000000, 0);
  mined.Proof = "p";
  winwallet::Entry long_proof = mined;
  long_proof.Proof = std::string(60, 'x');
  struct Case {
    winwallet::Entry e;
    std::string want;
  };
  // A sent row adds the fee to the amount: 50000000 + 1000 units is 0.50001. The text after the
  // block is padded to 48 characters, as in 18 for "to self (fee only)" plus 30 spaces; a longer
  // proof is not cut and pushes the amount right.
  const Case cases[] = {
      {entry("sent", 907, 50000000, 1000),
       "2026-11-10 00:07  block 907      to   " + kPeer + "  -0.50001 QEL\n"},
      {entry("received", 12345678, 123456789012345, 0),
       "2026-11-10 00:07  block 12345678 from " + kPeer + "  +1,234,567.89012345 QEL\n"},
      {entry("received", 0, 700000000, 0, true), "2026-11-10 00:07  pending      from " + kPeer + "  +7 QEL\n"},
      {entry("self", 9, 100000000000, 2000), "2026-11-10 00:07  block 9        to self (fee only)" +
                                                 std::string(30, ' ') + " -0.00002 QEL\n"},
      {mined, "2026-11-10 00:07  block 500      mined (p)" + std::string(39, ' ') + " +50 QEL\n"},
      {long_proof, "2026-11-10 00:07  block 500      mined (" + std::string(60, 'x') + ") +50 QEL\n"},
      {entry("burned", 3, 1, 0), "2026-11-10 00:07  block 3        " + std::string(48, ' ') + " +0.00000001 QEL\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(historyRow(c.e), c.want);
}

TEST_F(HistoryRows, LocalTimeZone) {
  // In TZ strings a minus sign means east of UTC.
  zone("XXX-1");  // one hour east of UTC
  EXPECT_EQ(localMinute(kMidnightUTC + 7 * 60), "2026-11-10 01:07");
  zone("XXX+1");  // one hour west: still the day before
  EXPECT_EQ(localMinute(kMidnightUTC + 7 * 60), "2026-11-09 23:07");
  zone("XXX-0:30");
  EXPECT_EQ(localMinute(kMidnightUTC - 29 * 60), "2026-11-10 00:01");  // just after local midnight
}

TEST_F(HistoryRows, TotalsLineAndEmptyList) {
  zone("UTC0");
  winwallet::Activity a;
  a.Address = "0xabc";
  a.From = 801;
  a.Tip = 1000;
  EXPECT_EQ(historyText(a), "No activity for 0xabc in blocks 801 to 1000.\n");
  // The pending 5 units are left out of the count and totals, and the self entry adds just its
  // fee: 100000 + 300000 units is 0.004.
  a.Entries = {entry("received", 0, 5, 0, true), entry("sent", 20, 150000000000000, 100000),
               entry("self", 15, 7, 300000), entry("received", 9, 100000000000, 0)};
  a.Entries[3].Time += 3600;
  std::string text = historyText(a);
  EXPECT_TRUE(text.ends_with("\n\n3 entries: mined 0, received 1,000, sent 1,500,000, fees 0.004 QEL\n")) << text;
  EXPECT_NE(text.find("2026-11-10 01:07  block 9 "), std::string::npos);
  // Four rows, the blank line and the totals.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
}

}  // namespace
}  // namespace qel::cli
