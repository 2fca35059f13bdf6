// An address's activity read back from the chain: the row record, the list that carries rows for
// one address and its totals, how blocks and mempool transactions become rows, the quick view of
// the last blocks, the one order every list is shown in, and the sums.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/context.h"
#include "util/error.h"
#include "util/json.h"
#include "winwallet/amount.h"
#include "winwallet/client.h"
#include "winwallet/node_methods.h"

namespace qel::winwallet {

// One row. JSON leaves out block, txid, other, fee, proof, nonce and pending when zero or empty.
struct Entry {
  std::string Kind;  // "mined", "sent", "received" or "self"
  std::uint64_t Height = 0;  // 0 for a pending row
  std::int64_t Time = 0;     // block time; for a pending row the moment it was read
  std::string Block;         // block hash; empty when pending
  std::string TxID;          // empty for "mined"
  std::string Other;         // recipient of "sent"/"self", sender of "received"
  std::uint64_t Amount = 0;  // reward for "mined", the transaction's amount otherwise
  std::uint64_t Fee = 0;     // what this address paid; 0 for "received" and "mined"
  std::string Proof;         // "mined" rows only
  std::uint64_t Nonce = 0;
  bool Pending = false;
  bool operator==(const Entry&) const = default;
};

// Rows for one address.
struct Activity {
  std::string Address;
  std::string Network;  // empty for a Recent list
  std::uint64_t Tip = 0;
  std::uint64_t From = 0;
  bool Complete = false;
  std::vector<Entry> Entries;  // in the order of sortEntries; written as [] when empty
  std::int64_t ScannedAt = 0;
};

// Sums over confirmed rows.
struct Totals {
  Amt Mined;
  Amt Received;
  Amt Sent;
  Amt Fees;
  int Count = 0;
};

void to_json(util::Json& j, const Entry& v);
void to_json(util::Json& j, const Activity& v);
void to_json(util::Json& j, const Totals& v);
// Keys matched regardless of letter case; a value of the wrong type fails the row.
util::Status from_json(const util::Json& j, Entry& v);

// The row a transaction gives for the address, or none when it neither sends nor receives.
// Height, time and block are left to the caller.
std::optional<Entry> txEntry(std::string_view id, std::string_view from, std::string_view to, std::uint64_t amount,
                             std::uint64_t fee, std::uint64_t nonce, std::string_view address);

// The block's rows for the address: its "mined" rows first, then its transactions' rows.
std::vector<Entry> entriesFromBlock(const RPCBlock& block, std::string_view address);

// Appends the address's mempool transactions as pending rows; a mempool that cannot be read
// adds nothing.
void addPending(const util::Context& ctx, Client& client, std::string_view address, Activity& activity);

// The rows of the last `count` blocks plus pending rows. Fails only when "getrecent" fails.
util::Result<Activity> Recent(const util::Context& ctx, Client& client, std::string_view address, std::int64_t count);

// Where a recent list stood when it was last read: its confirmed rows (no pending ones) and the
// hash of its tip block. The chain below a block whose hash is unchanged is unchanged too.
struct RecentMark {
  Activity confirmed;
  std::string tip_hash;
};

// The same list as Recent, reading only what `mark` has not seen: the blocks above its tip (and
// the tip again, to see that the chain still holds it) and the mempool. `tip_hint` is the height
// the caller last saw (0: unknown); it sizes the first ask. When the chain no longer holds the
// mark's tip (another node, a reorganisation), when the gap is wider than `count`, or without a
// mark, it reads all `count` blocks as Recent does. On success `mark` follows the new list.
util::Result<Activity> FollowRecent(const util::Context& ctx, Client& client, std::string_view address,
                                    std::int64_t count, std::optional<RecentMark>& mark, std::uint64_t tip_hint = 0);

// Stable: pending first, then higher height first, then higher nonce first.
void sortEntries(std::vector<Entry>& entries);

// Totals of the confirmed rows.
Totals Sum(const std::vector<Entry>& entries);

// Unix seconds now.
std::int64_t UnixNow();

}  // namespace qel::winwallet
