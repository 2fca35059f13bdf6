/*
 * Checks how a qel: link is split into address, amount and label, and how a Link is written back
 * as text. ParseLink is strict about the scheme but lenient about the query, so junk after the
 * question mark can cost a field without costing the link. Escaping and unescaping must mirror
 * each other, or a label would change on its way through a link.
 */
#include "winwallet/link.h"

#include <gtest/gtest.h>

namespace qel::winwallet {
namespace {

TEST(ParseLink, ReadsAddressAmountAndLabel) {
  struct Case {
    std::string text, address, amount, label;
  };
  const Case cases[] = {
      {" QEL:0xabc?amount=12.5&label=Coffee+for%20two ", "0xabc", "12.5", "Coffee for two"},
      {"qel:0xabc", "0xabc", "", ""},
      {"qel:", "", "", ""},
      {"qel:0xabc?amount=lots", "0xabc", "", ""},             // not a number: ignored
      {"qel:0xabc?amount=1&amount=2.50", "0xabc", "2.50", ""},  // the later one wins, as written
      {"qel:0xabc?amount=1&amount=x", "0xabc", "1", ""},        // an unreadable later one is ignored
      {"qel:0xabc?Amount=3&label", "0xabc", "", ""},            // keys are lower case; no "=" is empty
      {"qel:0xabc?&&label=%zz&junk=1", "0xabc", "", "%zz"},     // bad escape: taken as written
      {"qel:0xabc?label=100%25&label=%E2%82%AC", "0xabc", "", "\xe2\x82\xac"},
      {"qel: 0xabc ?x=1", " 0xabc ", "", ""},
  };
  for (const auto& c : cases) {
    auto got = ParseLink(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(got->Address, c.address) << c.text;
    EXPECT_EQ(got->Amount, c.amount) << c.text;
    EXPECT_EQ(got->Label, c.label) << c.text;
  }
  // Near misses stand beside texts shorter than the scheme: "qe1:" has the right length but a
  // digit where the l belongs.
  for (const char* bad : {"", "qel", "bitcoin:0xabc", "0xabc", "qe1:0xabc", "  q"}) {
    auto got = ParseLink(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().message(), "not a qel: link");
  }
}

TEST(LinkString, WritesAmountBeforeEncodedLabel) {
  EXPECT_EQ((Link{"0xabc", "", ""}).String(), "qel:0xabc");
  EXPECT_EQ((Link{"0xabc", "12.50", ""}).String(), "qel:0xabc?amount=12.50");
  EXPECT_EQ((Link{"0xabc", "", "a b&c"}).String(), "qel:0xabc?label=a+b%26c");
  EXPECT_EQ((Link{"0xabc", "1", "caf\xc3\xa9 ~._-"}).String(), "qel:0xabc?amount=1&label=caf%C3%A9+~._-");
  for (const std::string label : {"a b&c", "100% sure", "=?&+", "caf\xc3\xa9"}) {
    Link link{"0xabc", "2", label};
    // These labels hold the query's own separators, so they come back whole only if String escapes
    // them first.
    EXPECT_EQ(ParseLink(link.String())->Label, label);
  }
}

TEST(Unescape, MalformedSequencesLeaveTheText) {
  EXPECT_EQ(unescape("a+b%41"), "a bA");
  EXPECT_EQ(unescape("50%"), "50%");
  EXPECT_EQ(unescape("%4"), "%4");
  // One bad escape cancels decoding for the entire text, which is why the plus stays a plus here.
  EXPECT_EQ(unescape("%g1+x"), "%g1+x");
}

}  // namespace
}  // namespace qel::winwallet
