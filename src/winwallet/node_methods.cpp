/*
 * Turns the node's JSON-RPC replies into plain records and builds the wallet's small queries on
 * them. The getters share one path: a method name, its parameters and an empty record go to
 * Client::Call, and a failed status is passed on while the partly filled record is dropped. The
 * from_json and to_json pairs hold the key names, so the two sides of a pair must change together.
 * CheckNetwork and Spendable add their own rules on top of the getters, and Spendable needs both
 * the balance and the mempool to succeed. Nothing is kept between calls, so each result is as
 * fresh as its requests.
 */
#include "winwallet/node_methods.h"

#include <chrono>
#include <limits>

#include "core/address.h"
#include "core/params.h"
#include "util/quote.h"
#include "winwallet/record_reader.h"

namespace qel::winwallet {
namespace {

using Reader = RecordReader;

}  // namespace

// The keys here match those in the Info reader below; a key renamed on one side only would no
// longer survive a write followed by a read.
void to_json(util::Json& j, const Info& v) {
  j = util::Json{{"network", v.Network}, {"height", v.Height},         {"tip", v.Tip},
                 {"tip_time", v.TipTime}, {"difficulty", v.Difficulty}, {"hashrate", v.Hashrate},
                 {"supply", v.Supply},    {"reward", v.Reward},         {"mempool", v.Mempool},
                 {"peers", v.Peers}};
}

void to_json(util::Json& j, const NodeInfo& v) {
  j = util::Json{{"network", v.Network},
                 {"height", v.Height},
                 {"version", v.Version},
                 {"name", v.Name},
                 {"fee_address", v.FeeAddress},
                 {"tx_fee", v.TxFee},
                 {"tx_fee_units", v.TxFeeUnits},
                 {"block_fee_percent", v.BlockFeePercent},
                 {"supported", v.Supported}};
}

void to_json(util::Json& j, const Balance& v) {
  j = util::Json{{"address", v.Address}, {"balance", v.Balance}, {"immature", v.Immature}, {"nonce", v.Nonce}};
}

void to_json(util::Json& j, const RPCTx& v) {
  j = util::Json{{"id", v.ID},         {"from", v.From}, {"to", v.To},
                 {"amount", v.Amount}, {"fee", v.Fee},   {"nonce", v.Nonce}};
}

void to_json(util::Json& j, const RPCReward& v) { j = util::Json{{"to", v.To}, {"amount", v.Amount}}; }

void to_json(util::Json& j, const RPCBlock& v) {
  j = util::Json{{"hash", v.Hash}, {"height", v.Height}, {"time", v.Time}, {"proof", v.Proof}};
  // Entries are written by the RPCReward and RPCTx overloads above, so changing a key there also
  // changes what a written block looks like.
  j["rewards"] = v.Rewards;
  j["txs"] = v.Txs;
}

util::Status from_json(const util::Json& j, Info& v) {
  return Reader(j)
      .text("network", v.Network)
      .u64("height", v.Height)
      .text("tip", v.Tip)
      .u64("tip_time", v.TipTime)
      .u64("difficulty", v.Difficulty)
      .u64("hashrate", v.Hashrate)
      .u64("supply", v.Supply)
      .u64("reward", v.Reward)
      .i64("mempool", v.Mempool)
      .i64("peers", v.Peers)
      .done();
}

// "supported" is read like the other members so that a record written by to_json comes back whole.
// For a live reply the value read here does not last, since FetchNodeInfo sets it afterwards.
util::Status from_json(const util::Json& j, NodeInfo& v) {
  return Reader(j)
      .text("network", v.Network)
      .u64("height", v.Height)
      .text("version", v.Version)
      .text("name", v.Name)
      .text("fee_address", v.FeeAddress)
      .text("tx_fee", v.TxFee)
      .u64("tx_fee_units", v.TxFeeUnits)
      .text("block_fee_percent", v.BlockFeePercent)
      .boolean("supported", v.Supported)
      .done();
}

util::Status from_json(const util::Json& j, Balance& v) {
  return Reader(j)
      .text("address", v.Address)
      .u64("balance", v.Balance)
      .u64("immature", v.Immature)
      .u64("nonce", v.Nonce)
      .done();
}

util::Status from_json(const util::Json& j, RPCTx& v) {
  return Reader(j)
      .text("id", v.ID)
      .text("from", v.From)
      .text("to", v.To)
      .u64("amount", v.Amount)
      .u64("fee", v.Fee)
      .u64("nonce", v.Nonce)
      .done();
}

util::Status from_json(const util::Json& j, RPCReward& v) {
  return Reader(j).text("to", v.To).u64("amount", v.Amount).done();
}

// "time" is signed here, while the tip time in Info is unsigned, so a negative block time decodes
// but a negative tip time is refused.
util::Status from_json(const util::Json& j, RPCBlock& v) {
  return Reader(j)
      .text("hash", v.Hash)
      .u64("height", v.Height)
      .i64("time", v.Time)
      .text("proof", v.Proof)
      .list("rewards", v.Rewards)
      .list("txs", v.Txs)
      .done();
}

util::Result<Info> GetInfo(Client& client, const util::Context& ctx) {
  Info info;
  if (auto st = client.Call(ctx, "getinfo", nullptr, &info); !st) return util::fail(st.error());
  return info;
}

// The comparison is exact, letter case included. When getinfo itself fails, *info keeps what the
// caller had in it.
util::Status CheckNetwork(Client& client, const util::Context& ctx, std::string_view network, Info* info) {
  auto got = GetInfo(client, ctx);
  if (!got) return util::fail(got.error());
  // Copied before the comparison, so a caller that gets the wrong-network error can still show
  // what the node reported.
  if (info) *info = *got;
  if (got->Network == network) return {};
  return util::fail(fmt::format("the node at {} is on {}, but this wallet is set to {}. Switch network, or pick a {} node",
                                client.URL(), got->Network, network, network));
}

// Compares a claimed height with the seconds since genesis plus one day. With 1000 seconds gone
// by, the limit is 1000 + 86400 = 87400: height 87400 passes and 87401 is refused. The result
// depends on the local clock, so a height refused now can pass later.
util::Status CheckHeight(std::uint64_t height, std::string_view network) {
  auto params = core::ParamsFor(network);
  if (!params) return util::fail(params.error());
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // Signed on purpose: a clock set before the genesis time gives a negative number here, which
  // unsigned arithmetic would turn into a huge limit that lets every height through.
  const std::int64_t since = now.count() - static_cast<std::int64_t>(params->GenesisTime);
  constexpr std::uint64_t kSlack = 86400;
  // A negative age counts as 0, which leaves the slack alone, 86400 blocks, as the limit.
  const std::uint64_t most = (since > 0 ? static_cast<std::uint64_t>(since) : 0) + kSlack;
  if (height <= most) return {};
  return util::fail(
      fmt::format("the node claims block height {}, but {} can have at most {} blocks by now", height, network, most));
}

// Only an answer from the node that refuses the call counts as "no fee". Other failures, such as a
// node that cannot be reached, are passed on, because treating them as free would hide a fee the
// node may charge.
util::Result<NodeInfo> FetchNodeInfo(Client& client, const util::Context& ctx) {
  NodeInfo info;
  if (auto st = client.Call(ctx, "getnodeinfo", nullptr, &info); !st) {
    if (IsRPCError(st.error())) return NodeInfo{};  // a node without the method charges nothing
    return util::fail(st.error());
  }
  // Set after decoding, so it overrides whatever the reply said under "supported".
  info.Supported = true;
  // The address matters only when there is a fee: 0 units with an empty address is accepted, 5
  // units with an empty address is not. MakePlan relies on this before it builds the fee payment.
  if (info.TxFeeUnits != 0 && !core::ParseAddress(info.FeeAddress)) {
    return util::fail("the node asks for a fee but gave a bad fee address " + util::Quoted(info.FeeAddress));
  }
  return info;
}

util::Result<Balance> GetBalance(Client& client, const util::Context& ctx, std::string_view address) {
  Balance balance;
  if (auto st = client.Call(ctx, "getbalance", util::Json{{"address", address}}, &balance); !st) {
    return util::fail(st.error());
  }
  // The report is headed with this address: one the node swapped in would pass for the user's.
  if (!balance.Address.empty() && !SameAddress(balance.Address, address)) {
    return util::fail(RPCError(fmt::format("the node answered with the balance of {} when asked for {}",
                                           util::Quoted(balance.Address), address)));
  }
  // Stores the caller's spelling, which also fills in the address when the reply had none.
  balance.Address = std::string(address);
  return balance;
}

util::Result<std::vector<RPCTx>> GetMempool(Client& client, const util::Context& ctx) {
  std::vector<RPCTx> txs;
  if (auto st = client.Call(ctx, "getmempool", nullptr, &txs); !st) return util::fail(st.error());
  return txs;
}

util::Result<std::vector<RPCBlock>> GetRecent(Client& client, const util::Context& ctx, std::int64_t count) {
  std::vector<RPCBlock> blocks;
  if (auto st = client.Call(ctx, "getrecent", util::Json{{"count", count}}, &blocks); !st) return util::fail(st.error());
  return blocks;
}

util::Result<RPCBlock> GetBlock(Client& client, const util::Context& ctx, std::uint64_t height) {
  RPCBlock block;
  if (auto st = client.Call(ctx, "getblock", util::Json{{"height", height}}, &block); !st) return util::fail(st.error());
  return block;
}

namespace {
struct TxidReply {
  std::string txid;
};
util::Status from_json(const util::Json& j, TxidReply& v) { return Reader(j).text("txid", v.txid).done(); }

struct TxidsReply {
  std::vector<std::string> txids;
};
// Reads the list by hand because its entries are bare texts, not records. A missing or null list
// gives no ids. One entry of another type fails the whole reply, a null entry included, whereas
// the record lists turn a null entry into an empty record.
util::Status from_json(const util::Json& j, TxidsReply& v) {
  if (!j.is_object()) return util::fail("expected an object");
  const util::Json* list = util::FindKey(j, "txids");
  // Cleared before the early return, so a reply without the list cannot leave ids from an earlier
  // use.
  v.txids.clear();
  if (list == nullptr || list->is_null()) return {};
  if (!list->is_array()) return util::fail("\"txids\" should be a list of texts");
  for (const auto& item : *list) {
    if (!item.is_string()) return util::fail("\"txids\" should be a list of texts");
    v.txids.push_back(item.get<std::string>());
  }
  return {};
}
}  // namespace

util::Result<std::string> SendRawTransaction(Client& client, const util::Context& ctx, std::string_view hex) {
  TxidReply reply;
  if (auto st = client.Call(ctx, "sendrawtransaction", util::Json{{"tx", hex}}, &reply); !st) {
    return util::fail(st.error());
  }
  return reply.txid;
}

util::Result<std::vector<std::string>> SendRawTransactions(Client& client, const util::Context& ctx,
                                                           const std::vector<std::string>& hexes) {
  TxidsReply reply;
  if (auto st = client.Call(ctx, "sendrawtransactions", util::Json{{"txs", hexes}}, &reply); !st) {
    return util::fail(st.error());
  }
  return reply.txids;
}

// Compares text only and parses nothing: "0xAB" equals "0xab", but "0xab" and "ab" differ because
// their lengths do. Two empty texts count as equal, so callers rule out an empty address where
// that matters.
bool SameAddress(std::string_view a, std::string_view b) {
  // The loop indexes both texts by the length of the first, so this test must come before it.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds A to Z by hand, which keeps the result independent of the locale and leaves other
    // bytes as they are.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Subtracts what the mempool already takes from the address. With a balance of 100 and one pending
// send of 30 with fee 2, outgoing is 32 and spendable 68. Pending incoming amounts are listed but
// not added, since they are not yet confirmed.
util::Result<SpendableResult> Spendable(const util::Context& ctx, Client& client, std::string_view address) {
  auto balance = GetBalance(client, ctx, address);
  if (!balance) return util::fail(balance.error());
  auto mempool = GetMempool(client, ctx);
  if (!mempool) return util::fail(mempool.error());

  SpendableResult out;
  out.balance = *balance;
  std::uint64_t outgoing = 0;
  bool overflow = false;
  for (auto& tx : *mempool) {
    // The sender is tested first, so a transfer from the address to itself is listed once and its
    // full amount counts as outgoing until it is mined.
    if (SameAddress(tx.From, address)) {
      // Saturating sums: a node that reports absurd amounts gives 0 spendable, not a wrap-around.
      for (std::uint64_t part : {tx.Amount, tx.Fee}) {
        // The room left is computed by subtraction, because outgoing + part could itself wrap
        // before being compared.
        if (outgoing > std::numeric_limits<std::uint64_t>::max() - part) overflow = true;
        else outgoing += part;
      }
      // The entry is moved out of the local list, so its fields must not be read after this point.
      out.pending.push_back(std::move(tx));
    } else if (SameAddress(tx.To, address)) {
      out.pending.push_back(std::move(tx));
    }
  }
  // Outgoing equal to or above the balance gives 0, which also keeps the subtraction from going
  // below zero.
  out.spendable = (!overflow && outgoing < out.balance.Balance) ? out.balance.Balance - outgoing : 0;
  return out;
}

}  // namespace qel::winwallet
