/*
 * Turns node blocks and mempool transactions into one address's rows, and keeps a recent list
 * current without rereading all of it. Blocks go through entriesFromBlock and mempool transactions
 * through addPending; both rely on txEntry to decide whether and how a transaction concerns the
 * address. Confirmed rows are held apart in a RecentMark, which FollowRecent extends while the
 * chain still holds its tip and rebuilds otherwise. Pending rows and the sort are applied
 * afterwards to a copy, so a mark never carries rows that may still vanish.
 */
#include "winwallet/activity.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "winwallet/record_reader.h"

namespace qel::winwallet {

void to_json(util::Json& j, const Entry& v) {
  j = util::Json{{"kind", v.Kind}, {"height", v.Height}, {"time", v.Time}};
  if (!v.Block.empty()) j["block"] = v.Block;
  if (!v.TxID.empty()) j["txid"] = v.TxID;
  if (!v.Other.empty()) j["other"] = v.Other;
  j["amount"] = v.Amount;
  if (v.Fee != 0) j["fee"] = v.Fee;
  if (!v.Proof.empty()) j["proof"] = v.Proof;
  if (v.Nonce != 0) j["nonce"] = v.Nonce;
  if (v.Pending) j["pending"] = true;
}

void to_json(util::Json& j, const Activity& v) {
  j = util::Json{{"address", v.Address}, {"network", v.Network}, {"tip", v.Tip},
                 {"from", v.From},       {"complete", v.Complete}};
  // Set before the loop, which for a list without rows would otherwise leave the key out of the
  // object.
  j["entries"] = util::Json::array();
  for (const Entry& e : v.Entries) j["entries"].push_back(e);
  j["scanned_at"] = v.ScannedAt;
}

void to_json(util::Json& j, const Totals& v) {
  j = util::Json{{"mined", v.Mined}, {"received", v.Received}, {"sent", v.Sent}, {"fees", v.Fees}, {"count", v.Count}};
}

// The keys mirror those to_json writes for a row, so a field added there has to be read here too
// to survive a round trip.
util::Status from_json(const util::Json& j, Entry& v) {
  return RecordReader(j)
      .text("kind", v.Kind)
      .u64("height", v.Height)
      .i64("time", v.Time)
      .text("block", v.Block)
      .text("txid", v.TxID)
      .text("other", v.Other)
      .u64("amount", v.Amount)
      .u64("fee", v.Fee)
      .text("proof", v.Proof)
      .u64("nonce", v.Nonce)
      .boolean("pending", v.Pending)
      .done();
}

std::optional<Entry> txEntry(std::string_view id, std::string_view from, std::string_view to, std::uint64_t amount,
                             std::uint64_t fee, std::uint64_t nonce, std::string_view address) {
  const bool sender = SameAddress(from, address);
  const bool recipient = SameAddress(to, address);
  Entry e;
  // Sending is tested first, so a transfer to oneself gives a single "self" row rather than two.
  // The fee is copied only on this side; a recipient's row keeps Fee at 0.
  if (sender) {
    e.Kind = recipient ? "self" : "sent";
    e.Other = std::string(to);
    e.Fee = fee;
  } else if (recipient) {
    e.Kind = "received";
    e.Other = std::string(from);
  } else {
    return std::nullopt;
  }
  e.TxID = std::string(id);
  e.Amount = amount;
  e.Nonce = nonce;
  return e;
}

std::vector<Entry> entriesFromBlock(const RPCBlock& block, std::string_view address) {
  std::vector<Entry> rows;
  for (const RPCReward& r : block.Rewards) {
    // Each matching reward gives its own row, so a block that pays the address twice yields two
    // "mined" rows.
    if (!SameAddress(r.To, address)) continue;
    Entry e;
    e.Kind = "mined";
    e.Height = block.Height;
    e.Time = block.Time;
    e.Block = block.Hash;
    e.Amount = r.Amount;
    e.Proof = block.Proof;
    rows.push_back(std::move(e));
  }
  for (const RPCTx& tx : block.Txs) {
    auto e = txEntry(tx.ID, tx.From, tx.To, tx.Amount, tx.Fee, tx.Nonce, address);
    if (!e) continue;
    e->Height = block.Height;
    e->Time = block.Time;
    e->Block = block.Hash;
    rows.push_back(std::move(*e));
  }
  return rows;
}

void addPending(const util::Context& ctx, Client& client, std::string_view address, Activity& activity) {
  auto mempool = GetMempool(client, ctx);
  // The confirmed rows are still useful without the mempool, so its error stops here and does not
  // reach the caller.
  if (!mempool) return;
  for (const RPCTx& tx : *mempool) {
    auto e = txEntry(tx.ID, tx.From, tx.To, tx.Amount, tx.Fee, tx.Nonce, address);
    if (!e) continue;
    e->Pending = true;
    e->Time = UnixNow();
    activity.Entries.push_back(std::move(*e));
  }
}

namespace {

// The confirmed rows of blocks read in any order, and the hash of the highest of them.
RecentMark markOf(const std::vector<RPCBlock>& blocks, std::string_view address) {
  RecentMark m;
  Activity& a = m.confirmed;
  a.Address = std::string(address);
  bool first = true;
  for (const RPCBlock& b : blocks) {
    // Tip and From start at 0, so `first` is needed: without it a lone block at height 0 would
    // leave no hash, and the minimum below would hold From at 0. This test must also come before
    // Tip is raised, or a higher block would never be recognised as one.
    if (first || b.Height > a.Tip) m.tip_hash = b.Hash;
    a.Tip = std::max(a.Tip, b.Height);
    a.From = first ? b.Height : std::min(a.From, b.Height);
    first = false;
    auto rows = entriesFromBlock(b, address);
    a.Entries.insert(a.Entries.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }
  // A window that reaches block 1 misses only the genesis block, which pays no one.
  a.Complete = a.From <= 1;
  return m;
}

}  // namespace

util::Result<Activity> Recent(const util::Context& ctx, Client& client, std::string_view address, std::int64_t count) {
  auto blocks = GetRecent(client, ctx, count);
  if (!blocks) return std::unexpected(blocks.error());
  Activity a = markOf(*blocks, address).confirmed;
  a.ScannedAt = UnixNow();
  addPending(ctx, client, address, a);
  sortEntries(a.Entries);
  return a;
}

namespace {

// The mark moved up by blocks that hold its tip and every height above it, without a gap; nullopt
// when they do not.
std::optional<RecentMark> extend(const RecentMark& old, const std::vector<RPCBlock>& blocks, std::string_view address,
                                 std::uint64_t count) {
  const Activity& known = old.confirmed;
  bool holds_tip = false;
  std::uint64_t top = known.Tip;
  std::vector<const RPCBlock*> above;
  for (const RPCBlock& b : blocks) {
    // The height alone proves nothing: after a reorganisation another block can stand there, and
    // the old rows would then describe a chain that is gone.
    if (b.Height == known.Tip) holds_tip = holds_tip || b.Hash == old.tip_hash;
    if (b.Height > known.Tip) above.push_back(&b);
    top = std::max(top, b.Height);
  }
  // With the known tip at 100 and a top of 103, exactly three blocks must lie above. When top is
  // still 100, `above` is empty and passes, and the result keeps the old rows and hash.
  if (!holds_tip || above.size() != top - known.Tip) return std::nullopt;
  std::sort(above.begin(), above.end(), [](const RPCBlock* x, const RPCBlock* y) { return x->Height < y->Height; });
  for (std::size_t i = 0; i < above.size(); ++i) {
    // The count check would let heights 101, 101 and 103 through; here the second one is compared
    // with 102 and rejected.
    if (above[i]->Height != known.Tip + 1 + i) return std::nullopt;  // a height twice, another missing
  }
  RecentMark m;
  m.tip_hash = above.empty() ? old.tip_hash : above.back()->Hash;
  Activity& a = m.confirmed;
  a.Address = known.Address;
  a.Tip = top;
  // The window keeps its width: the oldest blocks leave it as new ones come.
  a.From = top - known.From + 1 > count ? top - count + 1 : known.From;
  a.Complete = a.From <= 1;
  // For a width of 10, an old window from 91 and a new top of 103, the span would be 13, so From
  // becomes 94 and the rows of blocks 91 to 93 are dropped here.
  for (const Entry& e : known.Entries) {
    if (e.Height >= a.From) a.Entries.push_back(e);
  }
  for (const RPCBlock* b : above) {
    auto rows = entriesFromBlock(*b, address);
    a.Entries.insert(a.Entries.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }
  return m;
}

Activity withPending(const util::Context& ctx, Client& client, std::string_view address, const RecentMark& m) {
  Activity a = m.confirmed;
  a.Address = std::string(address);
  a.ScannedAt = UnixNow();
  addPending(ctx, client, address, a);
  sortEntries(a.Entries);
  return a;
}

}  // namespace

util::Result<Activity> FollowRecent(const util::Context& ctx, Client& client, std::string_view address,
                                    std::int64_t count, std::optional<RecentMark>& mark, std::uint64_t tip_hint) {
  const std::uint64_t width = count > 0 ? static_cast<std::uint64_t>(count) : 1;
  // A mark made from no blocks has an empty hash, which cannot show that the chain is unchanged,
  // and the rows of another address cannot be extended; both cases go to the full read below.
  if (mark && mark->confirmed.Address == address && !mark->tip_hash.empty()) {
    const std::uint64_t known = mark->confirmed.Tip;
    // The extra block rereads the known tip so that extend can compare its hash: tip 100 and hint
    // 103 ask for 4 blocks, heights 100 to 103. A hint that is not above the tip asks for the top
    // block alone.
    std::uint64_t ask = tip_hint > known ? tip_hint - known + 1 : 1;
    // Two asks at most: the first may find the chain grown past the hint; the second asks for
    // exactly the gap it found.
    for (int round = 0; round < 2 && ask <= width; ++round) {
      auto blocks = GetRecent(client, ctx, static_cast<std::int64_t>(ask));
      if (!blocks) return std::unexpected(blocks.error());
      if (auto next = extend(*mark, *blocks, address, width)) {
        // The mark is replaced only once extend has succeeded, so a failed request leaves the old
        // one ready for the next call.
        mark = std::move(next);
        return withPending(ctx, client, address, *mark);
      }
      std::uint64_t top = 0;
      for (const RPCBlock& b : *blocks) top = std::max(top, b.Height);
      // Takes the blocks as consecutive heights ending at top: 4 blocks with top 105 start at 102,
      // so a known tip of 100 lies below them and a wider ask can still reach it.
      const std::uint64_t lowest = blocks->empty() ? 0 : top - (blocks->size() - 1);
      // The tip is in what came back but is not the one seen: the chain changed under it.
      if (top < known || lowest <= known) break;
      // Continuing that case, 105 - 100 + 1 gives 6 blocks. If this exceeds the width the loop
      // ends, and the full read takes over.
      ask = top - known + 1;
    }
  }
  auto blocks = GetRecent(client, ctx, count);
  if (!blocks) return std::unexpected(blocks.error());
  mark = markOf(*blocks, address);
  return withPending(ctx, client, address, *mark);
}

void sortEntries(std::vector<Entry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    // Pending rows have height 0, so the height comparison alone would put them last instead of
    // first.
    if (x.Pending != y.Pending) return x.Pending;
    if (x.Height != y.Height) return x.Height > y.Height;
    return x.Nonce > y.Nonce;
  });
}

Totals Sum(const std::vector<Entry>& entries) {
  std::uint64_t mined = 0, received = 0, sent = 0, fees = 0;
  int count = 0;
  for (const Entry& e : entries) {
    // Skipped before the count goes up, so Count too covers confirmed rows only.
    if (e.Pending) continue;
    ++count;
    if (e.Kind == "mined") {
      mined += e.Amount;
    } else if (e.Kind == "received") {
      received += e.Amount;
    } else if (e.Kind == "sent") {
      sent += e.Amount;
      fees += e.Fee;
    } else if (e.Kind == "self") {
      // The amount came back to the same address, so only the fee was really spent and neither
      // Sent nor Received changes.
      fees += e.Fee;
    }
  }
  return Totals{A(mined), A(received), A(sent), A(fees), count};
}

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace qel::winwallet
