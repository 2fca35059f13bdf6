/*
 * Turns transactions and blocks into activity rows for a watched address, then checks their order,
 * JSON form and totals, and finally the lists read from a node. The first tests work on hand-made
 * values with no node. The RecentTest ones build a chain in a TestNode, start it and ask it
 * through a client over RPC. FollowRecent is judged in two ways: its rows must equal those of a
 * fresh Recent on the same node, and the node's request log must show how few blocks it asked for.
 */
#include "winwallet/activity.h"

#include <gtest/gtest.h>

#include "testnode/testnode.h"

namespace qel::winwallet {
namespace {

const std::string kMe = "0x1111111111111111111111111111111111111111";
// The next two constants are one address in two letter cases. Tests give one spelling to the data
// and the other to the code, so a plain text comparison of addresses would lose rows.
const std::string kAbc = "0xabcdefabcdefabcdefabcdefabcdefabcdefabcd";
const std::string kAbcUpper = "0xABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCD";
const std::string kPeer = "0x2222222222222222222222222222222222222222";
const std::string kOther = "0x3333333333333333333333333333333333333333";

// Fields without a parameter (Time, Block, TxID, Other, Proof) keep their defaults, which is why
// the JSON tests below expect "time":0 and no "block" or "txid".
Entry row(std::string kind, std::uint64_t height, std::uint64_t nonce, bool pending = false, std::uint64_t amount = 0,
          std::uint64_t fee = 0) {
  Entry e;
  e.Kind = std::move(kind);
  e.Height = height;
  e.Nonce = nonce;
  e.Pending = pending;
  e.Amount = amount;
  e.Fee = fee;
  return e;
}

TEST(TxEntry, KindsOtherPartyAndFee) {
  struct Case {
    std::string from, to, kind, other;
    std::uint64_t fee;
  };
  // The fee of 7 shows up only where the watched address is the sender. A received row carries 0,
  // because the other side paid. For a self row the other party is the address itself.
  const Case cases[] = {
      {kMe, kMe, "self", kMe, 7},
      {kMe, kPeer, "sent", kPeer, 7},
      {kPeer, kMe, "received", kPeer, 0},
      {kAbcUpper, kPeer, "sent", kPeer, 7},  // letter case does not matter
  };
  for (const Case& c : cases) {
    // For the upper-case sender the watched address is given in lower case, so that row comes out
    // as "sent" only if the comparison ignores letter case.
    const std::string& me = c.from == kAbcUpper ? kAbc : kMe;
    auto e = txEntry("id1", c.from, c.to, 500, 7, 3, me);
    ASSERT_TRUE(e) << c.kind;
    EXPECT_EQ(e->Kind, c.kind);
    EXPECT_EQ(e->Other, c.other);
    EXPECT_EQ(e->Fee, c.fee);
    EXPECT_EQ(e->TxID, "id1");
    EXPECT_EQ(e->Amount, 500u);
    EXPECT_EQ(e->Nonce, 3u);
    // txEntry is given no block, so height and block hash stay empty; for mined transactions they
    // are filled in afterwards, as entriesFromBlock does in the next test.
    EXPECT_EQ(e->Height, 0u);
    EXPECT_TRUE(e->Block.empty());
  }
  // Neither side is the watched address, so there is no row at all rather than a row of some
  // neutral kind.
  EXPECT_FALSE(txEntry("id", kPeer, kOther, 1, 1, 1, kMe));
}

TEST(EntriesFromBlock, MinedRowsFirstAndSendSortsBeforeThem) {
  RPCBlock b;
  b.Hash = "h42";
  b.Height = 42;
  b.Time = 1700000000;
  b.Proof = "proof-42";
  // Five candidates give three rows: the two rewards to kAbc and t1, which it sent. The reward of
  // 1 to kPeer and t2 between two strangers are skipped.
  b.Rewards = {{kAbc, 5000}, {kPeer, 1}, {kAbc, 30}};
  b.Txs = {{"t1", kAbc, kPeer, 100, 2, 9}, {"t2", kPeer, kOther, 1, 1, 1}};
  auto rows = entriesFromBlock(b, kAbcUpper);  // the block writes the address in lower case
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Kind, "mined");
  EXPECT_EQ(rows[0].Amount, 5000u);
  EXPECT_EQ(rows[0].Proof, "proof-42");
  EXPECT_EQ(rows[1].Kind, "mined");
  EXPECT_EQ(rows[1].Amount, 30u);
  EXPECT_EQ(rows[2].Kind, "sent");
  for (const Entry& e : rows) {
    EXPECT_EQ(e.Height, 42u);
    EXPECT_EQ(e.Time, 1700000000);
    EXPECT_EQ(e.Block, "h42");
  }
  // At equal height the larger nonce goes first, so the send with nonce 9 moves from last place to
  // the front.
  sortEntries(rows);
  EXPECT_EQ(rows[0].Kind, "sent");
  EXPECT_EQ(rows[1].Amount, 5000u);  // the two mined rows keep their order
  EXPECT_EQ(rows[2].Amount, 30u);
}

TEST(EntryJSON, EmptyFieldsAreLeftOut) {
  // The transaction's fee of 9 is dropped for the receiver, so the fee is 0 here and the expected
  // JSON has no "fee" member.
  Entry received = *txEntry("t", kPeer, kMe, 5, 9, 2, kMe);
  received.Height = 3;
  received.Time = 10;
  received.Block = "b";
  EXPECT_EQ(util::DumpJSON(util::Json(received), {.indent = -1}),
            R"({"kind":"received","height":3,"time":10,"block":"b","txid":"t","other":")" + kPeer +
                R"(","amount":5,"nonce":2})");
  // Height and time are written even when they are 0, while a zero nonce or fee, empty texts and a
  // false pending flag are left out.
  Entry mined = row("mined", 4, 0, false, 50);
  mined.Proof = "p";
  EXPECT_EQ(util::DumpJSON(util::Json(mined), {.indent = -1}),
            R"({"kind":"mined","height":4,"time":0,"amount":50,"proof":"p"})");
  Entry pending = row("sent", 0, 1, true, 2, 1);
  EXPECT_EQ(util::DumpJSON(util::Json(pending), {.indent = -1}),
            R"({"kind":"sent","height":0,"time":0,"amount":2,"fee":1,"nonce":1,"pending":true})");
  // Reading back gives the same row, also with other letter case in the keys.
  Entry back;
  ASSERT_TRUE(from_json(util::Json::parse(R"({"KIND":"sent","height":0,"time":0,"amount":2,"Fee":1,"nonce":1,"pending":true})"), back));
  EXPECT_EQ(back, pending);
  // Amounts are unsigned, so a negative one is refused instead of wrapping round to a huge number;
  // a kind that is not a text is refused too.
  EXPECT_FALSE(from_json(util::Json::parse(R"({"kind":"sent","amount":-2})"), back));
  EXPECT_FALSE(from_json(util::Json::parse(R"({"kind":7})"), back));
}

TEST(SortEntries, PendingThenHeightThenNonceStable) {
  // The input is deliberately out of order. The two mined rows at height 10 agree in pending flag,
  // height and nonce, and differ only in their amounts 1 and 2, which is how the end of the test
  // tells them apart.
  std::vector<Entry> rows = {
      row("mined", 10, 0, false, 1), row("sent", 10, 3), row("received", 12, 0), row("sent", 0, 4, true),
      row("mined", 10, 0, false, 2), row("sent", 0, 5, true), row("sent", 10, 4), row("received", 1, 0),
  };
  sortEntries(rows);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> order;
  for (const Entry& e : rows) order.emplace_back(e.Height, e.Nonce);
  // Pending rows have height 0, so sorting by height alone would put them last. The pending flag
  // is therefore compared first, then height downwards, then nonce downwards: 5 before 4, and at
  // height 10 the nonces 4, 3, 0, 0.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> want = {{0, 5}, {0, 4}, {12, 0}, {10, 4},
                                                               {10, 3}, {10, 0}, {10, 0}, {1, 0}};
  EXPECT_EQ(order, want);
  EXPECT_TRUE(rows[0].Pending && rows[1].Pending);
  EXPECT_EQ(rows[5].Amount, 1u);  // equal on all keys: appended order kept
  EXPECT_EQ(rows[6].Amount, 2u);
}

TEST(Sum, ConfirmedRowsByKind) {
  struct Case {
    std::vector<Entry> rows;
    std::uint64_t mined, received, sent, fees;
    int count;
  };
  // In the first case the fees are 3 + 5 = 8, and the 1000 sent to oneself appears in no total
  // because it never left the address. The third case has only pending rows, which add nothing,
  // not even to the count.
  const Case cases[] = {
      {{row("mined", 1, 0, false, 500), row("received", 2, 0, false, 70), row("sent", 3, 1, false, 20, 3),
        row("self", 4, 2, false, 1000, 5)},
       500, 70, 20, 8, 4},
      {{row("self", 4, 2, false, 1000, 5)}, 0, 0, 0, 5, 1},  // a send to oneself costs the fee only
      {{row("sent", 0, 5, true, 9, 1), row("received", 0, 0, true, 9)}, 0, 0, 0, 0, 0},
      {{}, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Totals t = Sum(c.rows);
    EXPECT_EQ(t.Mined, A(c.mined));
    EXPECT_EQ(t.Received, A(c.received));
    EXPECT_EQ(t.Sent, A(c.sent));
    EXPECT_EQ(t.Fees, A(c.fees));
    EXPECT_EQ(t.Count, c.count);
  }
  // Each total is written in three text forms, the count as a number. With 8 decimals, 150000000
  // units are 1.5 and 1000 units are 0.00001.
  EXPECT_EQ(util::DumpJSON(util::Json(Sum({row("sent", 3, 1, false, 150000000, 1000)})), {.indent = -1}),
            R"({"mined":{"units":"0","qel":"0","display":"0"},"received":{"units":"0","qel":"0","display":"0"},)"
            R"("sent":{"units":"150000000","qel":"1.5","display":"1.5"},"fees":{"units":"1000","qel":"0.00001",)"
            R"("display":"0.00001"},"count":1})");
}

// Gives each test its own node and chain. A test must call start() before it uses client_, which
// is empty until then.
class RecentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    watch_ = *core::ParseAddress(kAbc);
    miner_ = *core::ParseAddress(kOther);
  }
  // The chain is built before the node starts answering. Blocks are mined to kOther, so rewards do
  // not crowd the list of the watched address kAbc.
  void start(std::uint64_t blocks) {
    node_.BuildChain(blocks, {.Miner = miner_, .Watch = watch_});
    ASSERT_TRUE(node_.Start());
    client_ = NewClient(node_.RPCURL());
  }
  core::Address watch_, miner_;
  testnode::TestNode node_;
  std::shared_ptr<Client> client_;
};

TEST_F(RecentTest, WindowOfTheLast200Blocks) {
  start(1000);
  // A window of 200 blocks ending at tip 1000 starts at 1000 - 200 + 1 = 801. Blocks 1 to 800 are
  // not read, so the list is not complete.
  auto a = Recent(util::Context::Background(), *client_, kAbcUpper, 200);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->Address, kAbcUpper);  // as the caller passed it
  EXPECT_EQ(a->Network, "");
  EXPECT_EQ(a->Tip, 1000u);
  EXPECT_EQ(a->From, 801u);
  EXPECT_FALSE(a->Complete);
  // Pattern: received at 807, sent at 907; nothing else in 801..1000.
  ASSERT_EQ(a->Entries.size(), 2u);
  EXPECT_EQ(a->Entries[0].Kind, "sent");
  EXPECT_EQ(a->Entries[0].Height, 907u);
  EXPECT_EQ(a->Entries[1].Kind, "received");
  EXPECT_EQ(a->Entries[1].Height, 807u);
  EXPECT_GT(a->ScannedAt, 0);
}

TEST_F(RecentTest, ShortChainIsCompleteAndPendingRowsComeFirst) {
  // With the tip at 200 the same window reaches back to block 1, which is what makes the list
  // complete.
  start(200);
  util::Json mempool = util::Json::array();
  mempool.push_back({{"id", "p4"}, {"from", kAbcUpper}, {"to", kPeer}, {"amount", 1}, {"fee", 1}, {"nonce", 4}});
  mempool.push_back({{"id", "x"}, {"from", kPeer}, {"to", kOther}, {"amount", 1}, {"fee", 1}, {"nonce", 1}});
  mempool.push_back({{"id", "p5"}, {"from", kAbc}, {"to", kPeer}, {"amount", 1}, {"fee", 1}, {"nonce", 5}});
  // The fault makes the node return this array as its mempool, so no signed transactions are
  // needed. p4 comes before p5 and has the other letter case, and x concerns two strangers: the
  // expected result is p5, p4 and no x.
  node_.SetFault("getmempool", testnode::Fault::WrongResult(mempool));
  auto a = Recent(util::Context::Background(), *client_, kAbc, 200);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->From, 1u);
  EXPECT_TRUE(a->Complete);
  ASSERT_GE(a->Entries.size(), 3u);
  EXPECT_EQ(a->Entries[0].TxID, "p5");
  EXPECT_EQ(a->Entries[1].TxID, "p4");
  EXPECT_TRUE(a->Entries[0].Pending);
  EXPECT_EQ(a->Entries[0].Height, 0u);
  // A pending transaction has no block to take a time from, yet its row still carries one.
  EXPECT_GT(a->Entries[0].Time, 0);
  EXPECT_FALSE(a->Entries[2].Pending);
  // The two pending rows are listed but not counted as confirmed.
  EXPECT_EQ(Sum(a->Entries).Count, static_cast<int>(a->Entries.size()) - 2);

  // A mempool that cannot be read leaves out the pending rows only.
  node_.SetFault("getmempool", testnode::Fault::HTTPStatus(500));
  auto b = Recent(util::Context::Background(), *client_, kAbc, 200);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Entries.size(), a->Entries.size() - 2);
}

TEST_F(RecentTest, NodeRefusalIsTheError) {
  start(10);
  // The node's own words must reach the caller unchanged, with no prefix about reading activity.
  node_.SetFault("getrecent", testnode::Fault::ErrorMember({{"code", -32601}, {"message", "no recent for you"}}));
  auto a = Recent(util::Context::Background(), *client_, kAbc, 200);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message(), "no recent for you");
}

// The sizes of the "getrecent" asks since the log was last cleared.
std::vector<std::uint64_t> recentAsks(const testnode::TestNode& node) {
  std::vector<std::uint64_t> asks;
  for (const testnode::LogEntry& e : node.Requests()) {
    if (e.method == "getrecent") asks.push_back(e.params.at("count").get<std::uint64_t>());
  }
  return asks;
}

// A list followed from an earlier one must be the list a full read gives, whatever happened to
// the chain in between; only the reading differs.
TEST_F(RecentTest, FollowingReadsOnlyWhatIsNewAndGivesTheFullList) {
  start(1000);
  const auto bg = util::Context::Background();
  struct Case {
    const char* what;
    std::uint64_t mined;  // blocks mined to the watched address after the mark
    bool hint;            // the caller passes the height it saw
    std::vector<std::uint64_t> asks;
  };
  // A follow asks for the new blocks plus one it already has, to see that both lists meet. One new
  // block gives 1 + 1 = 2, none gives 1. Without a height it first asks for 1, finds the gap, then
  // asks for 3 + 1 = 4. For 201 new blocks, 202 would exceed the window, so it asks for 200.
  const Case cases[] = {
      {"one new block, height known", 1, true, {2}},
      {"no new block: the tip is read again", 0, true, {1}},
      {"three new blocks, height unknown: a second ask for the gap", 3, false, {1, 4}},
      {"a gap wider than the window: all of it", 201, true, {200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The empty mark makes the first FollowRecent read the whole window and fill the mark in. The
    // chain keeps growing from case to case, but each case starts with a new mark.
    std::optional<RecentMark> mark;
    ASSERT_TRUE(FollowRecent(bg, *client_, kAbc, 200, mark));
    ASSERT_TRUE(mark);
    node_.Mine(c.mined, watch_);
    // Cleared after the mark is made and the blocks are mined, so the log holds the requests of
    // the follow alone.
    node_.ClearLog();
    // A height of 0 stands for "not known". The call also moves the mark forward, as the last
    // check of the loop shows.
    auto followed = FollowRecent(bg, *client_, kAbc, 200, mark, c.hint ? mark->confirmed.Tip + c.mined : 0);
    ASSERT_TRUE(followed) << followed.error().message();
    // The log has to be checked before the full read below, which sends getrecent and getmempool
    // requests of its own.
    EXPECT_EQ(recentAsks(node_), c.asks);
    EXPECT_EQ(node_.RequestCount("getmempool"), 1u);
    auto full = Recent(bg, *client_, kAbc, 200);
    ASSERT_TRUE(full);
    EXPECT_EQ(followed->Tip, full->Tip);
    EXPECT_EQ(followed->From, full->From);
    EXPECT_EQ(followed->Complete, full->Complete);
    EXPECT_EQ(followed->Entries, full->Entries);
    EXPECT_EQ(mark->confirmed.Tip, full->Tip);
  }
}

// A mark from another chain (another node, or one that reorganised) shares heights but not
// blocks: the whole window is read again instead of stitching two chains together.
TEST_F(RecentTest, FollowingAnotherChainReadsItAll) {
  start(300);
  testnode::TestNode other;
  // Both chains have a block at height 299, but this one is mined to the watched address instead
  // of kOther, so the blocks differ.
  other.BuildChain(299, {.Miner = watch_, .Watch = watch_});
  ASSERT_TRUE(other.Start());
  auto other_client = NewClient(other.RPCURL());
  const auto bg = util::Context::Background();
  std::optional<RecentMark> mark;
  ASSERT_TRUE(FollowRecent(bg, *other_client, kAbc, 200, mark));
  node_.ClearLog();
  auto followed = FollowRecent(bg, *client_, kAbc, 200, mark, 300);
  ASSERT_TRUE(followed) << followed.error().message();
  // The first ask covers heights 299 and 300. The block at 299 is not the one in the mark, so a
  // second ask fetches the full window of 200.
  EXPECT_EQ(recentAsks(node_), (std::vector<std::uint64_t>{2, 200}));
  auto full = Recent(bg, *client_, kAbc, 200);
  ASSERT_TRUE(full);
  EXPECT_EQ(followed->From, full->From);
  EXPECT_EQ(followed->Entries, full->Entries);
  other.Stop();
}

}  // namespace
}  // namespace qel::winwallet
