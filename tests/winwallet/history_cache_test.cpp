// The history cache file: read while it is parsed (rows decoded one at a time) and written a row
// at a time. Both must agree exactly with decoding and encoding the whole document at once.
#include "winwallet/history_cache.h"

#include <gtest/gtest.h>

#include "support/process.h"
#include "util/json_file.h"

namespace qel::winwallet {
namespace {

namespace fs = std::filesystem;

// The reader over the whole document, as the record reader decodes it: the reference.
std::optional<historyCache> decodeWhole(const std::string& text) {
  auto json = util::ParseJSON(text);
  if (!json) return std::nullopt;
  historyCache c;
  if (!from_json(*json, c)) return std::nullopt;
  return c;
}

historyCache sample(std::size_t rows) {
  historyCache c;
  c.Version = kHistoryCacheVersion;
  c.Network = "mainnet";
  c.Address = "0xabcdefabcdefabcdefabcdefabcdefabcdefabcd";
  c.Genesis = std::string(64, 'a');
  c.Final = 900;
  c.FinalHash = std::string(64, 'b');
  c.HasFinal = true;
  for (std::size_t i = 0; i < rows; ++i) {
    c.Entries.push_back({.Kind = i % 2 ? "received" : "mined",
                         .Height = i + 1,
                         .Time = 1700000000 + static_cast<std::int64_t>(i),
                         .Block = std::string(64, 'c'),
                         .TxID = i % 2 ? std::string(64, 'd') : "",
                         .Other = i % 2 ? "0x5555555555555555555555555555555555555555" : "",
                         .Amount = 100000000 + i,
                         .Proof = i % 2 ? "" : "proof <&> \xe2\x80\xa8",
                         .Nonce = i});
  }
  return c;
}

TEST(HistoryCacheFile, WritesTheSameBytesAsTheWholeDocumentAndReadsThemBack) {
  test::TempDir dir;
  for (std::size_t rows : {0u, 1u, 3u}) {
    const historyCache c = sample(rows);
    const fs::path path = dir.path() / "cache" / "c.json";
    ASSERT_TRUE(saveCache(path, c));
    const std::string text = test::ReadText(path);
    EXPECT_EQ(text, util::DumpJSON(util::Json(c), {.indent = -1, .escape_html = false})) << rows;
    auto back = loadCache(path);
    ASSERT_TRUE(back) << rows;
    EXPECT_EQ(back->Entries, c.Entries);
    EXPECT_EQ(back->FinalHash, c.FinalHash);
    EXPECT_EQ(back->Final, c.Final);
    EXPECT_TRUE(back->HasFinal);
  }
}

// Texts that test how the rows are picked out while parsing; each is read both ways.
TEST(HistoryCacheFile, ReadingWhileParsingAgreesWithTheWholeDocument) {
  const std::string row = R"({"kind":"mined","height":5,"time":1,"block":"b","amount":7})";
  const std::string other = R"({"kind":"received","height":6,"time":2,"block":"c","amount":8,"txid":"t"})";
  struct Case {
    std::string text;
    int rows;  // -1: refused
  };
  const Case cases[] = {
      {R"({"version":1,"entries":[)" + row + "," + other + "]}", 2},
      {R"({"version":1,"entries":null})", 0},
      {R"({"version":1,"entries":[]})", 0},
      {R"({"version":1})", 0},
      {R"({"version":1,"Entries":[)" + row + "]}", 1},                               // any letter case
      {R"({"ENTRIES":[)" + row + "," + row + R"(],"entries":[)" + other + "]}", 1},  // the exact name wins
      {R"({"ENTRIES":[)" + row + R"(],"Entries":[)" + other + "," + other + "]}", 1},  // else the first
      {R"({"entries":[)" + row + R"(],"entries":[)" + other + "," + other + "]}", 2},  // a repeat replaces
      {R"({"entries":[)" + row + R"(],"entries":null})", 0},
      {R"({"entries":[{"kind":"mined","height":1,"extra":{"entries":[1,2]}}]})", 1},  // nested lists stay
      {R"({"entries":[)" + row + ",[" + row + "]]}", -1},                              // a row that is a list
      {R"({"entries":[)" + row + ",7]}", -1},
      {R"({"entries":[)" + row + ",null]}", -1},
      {R"({"entries":[{"kind":"mined","height":-1}]})", -1},
      {R"({"entries":{"kind":"mined"}})", -1},
      {R"({"entries":"nope"})", -1},
      {R"({"version":"1","entries":[)" + row + "]}", -1},
      {R"({"entries":[)" + row + "]} x", -1},
      {R"({"entries":[)" + row, -1},
      {"[" + row + "]", -1},
  };
  test::TempDir dir;
  const fs::path path = dir.path() / "c.json";
  for (const Case& c : cases) {
    test::WriteText(path, c.text);
    auto streamed = loadCache(path);
    auto whole = decodeWhole(c.text);
    ASSERT_EQ(streamed.has_value(), whole.has_value()) << c.text;
    ASSERT_EQ(streamed.has_value(), c.rows >= 0) << c.text;
    // The head alone is usable exactly when the whole cache is.
    const auto head = loadCacheHead(path);
    ASSERT_EQ(head.has_value(), streamed.has_value()) << c.text;
    if (!streamed) continue;
    EXPECT_EQ(*head, headOf(*streamed)) << c.text;
    EXPECT_EQ(streamed->Entries, whole->Entries) << c.text;
    EXPECT_EQ(streamed->Entries.size(), static_cast<std::size_t>(c.rows)) << c.text;
  }
}

// Two scans of one address at once (two wallets on one data folder, or the command line beside the
// window): the one that ends last must not put back an older state of the same chain over the
// other's, and must still replace a file that it has good reason to replace.
TEST(HistoryCacheFile, AScanKeepsAnotherScansLaterWork) {
  test::TempDir dir;
  const fs::path path = dir.path() / "cache" / "c.json";
  const historyCache at900 = sample(2);  // final 900
  historyCache at700 = sample(1);
  at700.Final = 700;
  historyCache other_chain = at900;
  other_chain.Genesis = std::string(64, 'e');
  historyCache other_address = at900;
  other_address.Address = "0x" + std::string(40, '9');
  historyCache nothing_final = sample(0);
  nothing_final.HasFinal = false;
  nothing_final.Final = 0;

  struct Case {
    std::string name;
    std::optional<historyCache> before;  // the file when the scan started (none: no file)
    std::optional<historyCache> now;     // the file when it saves (another scan may have written)
    historyCache mine;
    bool replaced;
  };
  const Case cases[] = {
      {"no file", std::nullopt, std::nullopt, at700, true},
      {"nobody else wrote: a lower final after a reorganisation", at900, at900, at700, true},
      {"another scan got further meanwhile", at700, at900, at700, false},
      {"another scan got further from nothing", std::nullopt, at900, at700, false},
      {"another scan got further, mine has nothing final", std::nullopt, at900, nothing_final, false},
      {"another scan wrote less", std::nullopt, at700, at900, true},
      {"another scan wrote as far", at700, at900, at900, true},
      {"another chain was written meanwhile", at700, other_chain, at700, true},
      {"another address was written meanwhile", at700, other_address, at700, true},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir.path() / "cache");
    std::optional<cacheHead> seen;
    if (c.before) {
      ASSERT_TRUE(saveCache(path, *c.before));
      seen = headOf(*c.before);
    }
    if (c.now) {
      ASSERT_TRUE(saveCache(path, *c.now));
    }
    ASSERT_TRUE(saveScannedCache(path, c.mine, seen)) << c.name;
    auto after = loadCache(path);
    ASSERT_TRUE(after) << c.name;
    EXPECT_EQ(headOf(*after), headOf(c.replaced ? c.mine : *c.now)) << c.name;
    EXPECT_EQ(after->Entries, (c.replaced ? c.mine : *c.now).Entries) << c.name;
  }
}

TEST(JSONFile, ParsesWithinTheCapAndReportsWhatWentWrong) {
  test::TempDir dir;
  const fs::path path = dir.path() / "f.json";
  test::WriteText(path, R"({"a":[1,2,3]} )");
  auto ok = util::ParseJSONFile(path, 14);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->at("a").size(), 3u);

  auto big = util::ParseJSONFile(path, 13);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), path.string() + " is too large to be read");

  test::WriteText(path, R"({"a":1} {})");
  EXPECT_EQ(util::ParseJSONFile(path, 100).error().message(), "invalid JSON");
  EXPECT_FALSE(util::ParseJSONFile(dir.path() / "missing.json", 100));
}

}  // namespace
}  // namespace qel::winwallet
