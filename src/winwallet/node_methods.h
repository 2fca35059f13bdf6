// The node's JSON-RPC methods with their records, and the small queries built on them: the
// network check, the node's self-description with its send fee, and the spendable balance.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/context.h"
#include "util/error.h"
#include "util/json.h"
#include "winwallet/client.h"

namespace qel::winwallet {

// Result of "getinfo".
struct Info {
  std::string Network;
  std::uint64_t Height = 0;
  std::string Tip;
  std::uint64_t TipTime = 0;
  std::uint64_t Difficulty = 0;
  std::uint64_t Hashrate = 0;
  std::uint64_t Supply = 0;
  std::uint64_t Reward = 0;
  std::int64_t Mempool = 0;
  std::int64_t Peers = 0;
  bool operator==(const Info&) const = default;
};

// Result of "getnodeinfo". Supported is the wallet's own mark: true when the node answered.
struct NodeInfo {
  std::string Network;
  std::uint64_t Height = 0;
  std::string Version;
  std::string Name;
  std::string FeeAddress;
  std::string TxFee;
  std::uint64_t TxFeeUnits = 0;
  std::string BlockFeePercent;
  bool Supported = false;
  bool operator==(const NodeInfo&) const = default;
};

// Result of "getbalance".
struct Balance {
  std::string Address;
  std::uint64_t Balance = 0;
  std::uint64_t Immature = 0;
  std::uint64_t Nonce = 0;
  bool operator==(const struct Balance&) const = default;
};

// A transaction as the node reports it, in blocks and in the mempool.
struct RPCTx {
  std::string ID;
  std::string From;
  std::string To;
  std::uint64_t Amount = 0;
  std::uint64_t Fee = 0;
  std::uint64_t Nonce = 0;
  bool operator==(const RPCTx&) const = default;
};

// One block reward and the address it goes to.
struct RPCReward {
  std::string To;
  std::uint64_t Amount = 0;
  bool operator==(const RPCReward&) const = default;
};

// A block as the node reports it.
struct RPCBlock {
  std::string Hash;
  std::uint64_t Height = 0;
  std::int64_t Time = 0;
  std::string Proof;
  std::vector<RPCReward> Rewards;
  std::vector<RPCTx> Txs;
  bool operator==(const RPCBlock&) const = default;
};

// Writing uses the exact keys; reading matches keys regardless of letter case, ignores members
// it does not know and null values, and fails with a clear message on a value of the wrong type
// (a negative, fractional or text value for an unsigned field, for example). Never throws.
void to_json(util::Json& j, const Info& v);
void to_json(util::Json& j, const NodeInfo& v);
void to_json(util::Json& j, const Balance& v);
void to_json(util::Json& j, const RPCTx& v);
void to_json(util::Json& j, const RPCReward& v);
void to_json(util::Json& j, const RPCBlock& v);
util::Status from_json(const util::Json& j, Info& v);
util::Status from_json(const util::Json& j, NodeInfo& v);
util::Status from_json(const util::Json& j, Balance& v);
util::Status from_json(const util::Json& j, RPCTx& v);
util::Status from_json(const util::Json& j, RPCReward& v);
util::Status from_json(const util::Json& j, RPCBlock& v);
// Entries a list from a node may hold. An honest record takes well over 128 bytes of a reply, so
// no list that fits into a reply (kMaxReplyBytes) comes near; a longer one is refused before any
// entry is decoded, since each decoded entry costs more memory than its text did.
inline constexpr std::size_t kMaxListEntries = std::size_t{1} << 18;

// A list of records; a null list is empty.
template <class T>
util::Status from_json(const util::Json& j, std::vector<T>& v) {
  v.clear();
  if (j.is_null()) return {};
  if (!j.is_array()) return util::fail("expected a list");
  if (j.size() > kMaxListEntries) {
    return util::fail(fmt::format("a list of {} entries, far more than any QEL record holds", j.size()));
  }
  v.reserve(j.size());
  for (std::size_t i = 0; i < j.size(); ++i) {
    T item{};
    if (!j[i].is_null()) {
      auto decoded = from_json(j[i], item);
      if (!decoded) return util::fail(decoded.error().wrap(fmt::format("item {}: {}", i, decoded.error().message())));
    }
    v.push_back(std::move(item));
  }
  return {};
}

// "getinfo".
util::Result<Info> GetInfo(Client& client, const util::Context& ctx);
// "getinfo", then the network check: on another network the record comes back in *info along
// with "the node at %s is on %s, but this wallet is set to %s. Switch network, or pick a %s node".
util::Status CheckNetwork(Client& client, const util::Context& ctx, std::string_view network, Info* info = nullptr);
// Refuses a tip height no chain of the network can have reached by now: more than one block a
// second since the network began (sixty times the block rate), with a day of slack for a clock
// that is behind. "the node claims block height %d, but mainnet can have at most %d blocks by
// now".
util::Status CheckHeight(std::uint64_t height, std::string_view network);
// "getnodeinfo". A node that refuses the method is a free node: an empty record, Supported
// false. A fee with an unusable fee address fails with
// "the node asks for a fee but gave a bad fee address %q".
util::Result<NodeInfo> FetchNodeInfo(Client& client, const util::Context& ctx);
// "getbalance" {"address": ...}. A reply for another address is refused as a node error; the
// record's Address is the one asked for.
util::Result<Balance> GetBalance(Client& client, const util::Context& ctx, std::string_view address);
// "getmempool".
util::Result<std::vector<RPCTx>> GetMempool(Client& client, const util::Context& ctx);
// "getrecent" {"count": n}; every caller asks for kRecentCount.
inline constexpr std::int64_t kRecentCount = 200;
util::Result<std::vector<RPCBlock>> GetRecent(Client& client, const util::Context& ctx, std::int64_t count = kRecentCount);
// "getblock" {"height": h}.
util::Result<RPCBlock> GetBlock(Client& client, const util::Context& ctx, std::uint64_t height);
// "sendrawtransaction" {"tx": hex}; returns the node's "txid".
util::Result<std::string> SendRawTransaction(Client& client, const util::Context& ctx, std::string_view hex);
// "sendrawtransactions" {"txs": [hex, ...]}; returns the node's "txids" as sent.
util::Result<std::vector<std::string>> SendRawTransactions(Client& client, const util::Context& ctx,
                                                           const std::vector<std::string>& hexes);

// The balance with what the mempool already spends from it.
struct SpendableResult {
  Balance balance;
  std::uint64_t spendable = 0;   // balance minus pending outgoing (amount + fee), never below 0
  std::vector<RPCTx> pending;    // mempool entries from or to the address, in mempool order
};
util::Result<SpendableResult> Spendable(const util::Context& ctx, Client& client, std::string_view address);

// True when two address texts name the same account (letter case ignored).
bool SameAddress(std::string_view a, std::string_view b);

}  // namespace qel::winwallet
