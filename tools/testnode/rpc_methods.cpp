// The node's JSON-RPC methods: chain state, blocks and the sending of signed transactions.
#include <fmt/format.h>

#include <cstdint>
#include <span>
#include <vector>

#include "core/tx.h"
#include "testnode/control.h"
#include "testnode/rpc.h"
#include "testnode/testnode.h"
#include "util/hex.h"

namespace qel::testnode {
namespace {

// Gives nullopt alike for a value that is not a string, for bad hex and for bytes that DecodeTx
// refuses; the send methods turn each of these into an "invalid params" refusal.
std::optional<core::Tx> decodeHexTx(const util::Json& v) {
  if (!v.is_string()) return std::nullopt;
  auto bytes = util::HexDecode(v.get<std::string>());
  if (!bytes) return std::nullopt;
  auto tx = core::DecodeTx(*bytes);
  if (!tx) return std::nullopt;
  return *tx;
}

// getmempool and blockJSON share this shape, so a transaction looks the same while waiting and
// once mined.
util::Json txJSON(const ChainTx& tx) {
  return util::Json{{"id", util::HexEncode(tx.ID)}, {"from", tx.From.String()}, {"to", tx.To.String()},
                    {"amount", tx.Amount},          {"fee", tx.Fee},             {"nonce", tx.Nonce}};
}

}  // namespace

// Writes units as coins with 8 decimals, then cuts trailing zeros: 150000000 becomes "1.50000000",
// then "1.5". The loop stops at the point at the latest, so 1000000000 gives "10", not "1", and 0
// gives "0".
std::string CoinText(std::uint64_t units) {
  std::string text = fmt::format("{}.{:08d}", units / 100000000, units % 100000000);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

util::Json TestNode::blockJSON(const Block& b) const {
  util::Json rewards = util::Json::array();
  // Block 0 pays no miner: its "rewards" is an empty list, not a missing member.
  if (b.Height > 0) rewards.push_back({{"to", b.Miner.String()}, {"amount", b.Reward}});
  util::Json txs = util::Json::array();
  for (const auto& tx : b.Txs) txs.push_back(txJSON(tx));
  return util::Json{{"hash", util::HexEncode(b.Hash)},
                    {"height", b.Height},
                    {"time", b.Time},
                    {"proof", fmt::format("testnode:{}:{}", b.Height, util::HexEncode(std::span(b.Hash).first(8)))},
                    {"rewards", std::move(rewards)},
                    {"txs", std::move(txs)}};
}

// Called with mu_ held. Returns {"result": ...} or {"error": {"code", "message"}}.
util::Json TestNode::dispatch(const std::string& method, const util::Json& params) {
  // As a lambda, each method can leave early with a result or a Refusal, and the envelope is made
  // in one place below.
  auto run = [&]() -> Answer {
    const Block& tip = chain_.Tip();
    if (method == "getinfo") {
      const auto& p = chain_.Params();
      // "hashrate" is difficulty over block spacing, or 0 when the spacing is 0, which avoids a
      // division by zero. "reward" is that of the next block, hence height + 1.
      return util::Json{{"network", options_.network},
                        {"height", chain_.Height()},
                        {"tip", util::HexEncode(tip.Hash)},
                        {"tip_time", static_cast<std::uint64_t>(tip.Time)},
                        {"difficulty", p.MinDifficulty},
                        {"hashrate", p.TargetSpacing ? p.MinDifficulty / p.TargetSpacing : 0},
                        {"supply", chain_.Supply()},
                        {"reward", chain_.RewardAt(chain_.Height() + 1)},
                        {"mempool", chain_.Mempool().size()},
                        {"peers", options_.peers}};
    }
    if (method == "getnodeinfo") {
      // Same code and message as for an unknown name at the end, so a client sees a node that
      // lacks this method.
      if (!options_.nodeinfo_supported) return std::unexpected(Refusal{-32601, "method not found"});
      return util::Json{{"network", options_.network},
                        {"height", chain_.Height()},
                        {"version", "qel-testnode 1.0"},
                        {"name", "qel-testnode"},
                        {"fee_address", options_.fee_address},
                        {"tx_fee", CoinText(options_.send_fee)},
                        {"tx_fee_units", options_.send_fee},
                        {"block_fee_percent", "0"}};
    }
    if (method == "getbalance") {
      auto address = AddressParam(params, "address");
      if (!address) return std::unexpected(InvalidParams("\"address\" must be an address"));
      AccountState a = chain_.Account(*address);
      return util::Json{{"address", address->String()},
                        {"balance", a.Balance},
                        {"immature", a.Immature},
                        {"nonce", chain_.NextNonce(*address)}};
    }
    if (method == "getmempool") {
      util::Json list = util::Json::array();
      for (const auto& tx : chain_.Mempool()) list.push_back(txJSON(tx));
      return list;
    }
    if (method == "getrecent") {
      const util::Json* count = util::FindKey(params, "count");
      // A negative count passes this check and yields an empty list, as 0 does.
      if (!count || !count->is_number_integer()) return std::unexpected(InvalidParams("\"count\" must be a number"));
      std::int64_t n = count->get<std::int64_t>();
      util::Json list = util::Json::array();
      // h runs one above the block's height, since an unsigned counter cannot go below 0 to end
      // the loop: at height 2 with count 5 it takes 3, 2, 1 and lists blocks 2, 1, 0, newest
      // first.
      for (std::uint64_t h = chain_.Height() + 1; h > 0 && n > 0; --h, --n) list.push_back(blockJSON(chain_.At(h - 1)));
      return list;
    }
    if (method == "getblock") {
      const util::Json* height = util::FindKey(params, "height");
      if (!height || !height->is_number_unsigned()) return std::unexpected(InvalidParams("\"height\" must be a block height"));
      std::uint64_t h = height->get<std::uint64_t>();
      // The count kept for a height makes getblock fail that many times: with 2, two calls are
      // refused, the entry is erased, and the third is answered as usual. This comes before the
      // range check, so it works for heights not yet mined too.
      if (auto it = failing_heights_.find(h); it != failing_heights_.end() && it->second > 0) {
        if (--it->second == 0) failing_heights_.erase(it);
        return std::unexpected(Refusal{-32000, fmt::format("block {} is not available right now", h)});
      }
      if (h > chain_.Height()) return std::unexpected(Refusal{-32000, fmt::format("block {} not found", h)});
      return blockJSON(chain_.At(h));
    }
    if (method == "sendrawtransaction" || method == "sendrawtransactions") {
      bool single = method == "sendrawtransaction";
      std::vector<core::Tx> txs;
      if (single) {
        const util::Json* hex = util::FindKey(params, "tx");
        auto tx = hex ? decodeHexTx(*hex) : std::nullopt;
        if (!tx) return std::unexpected(InvalidParams("\"tx\" must be a signed transaction in hex"));
        txs.push_back(*tx);
      } else {
        const util::Json* list = util::FindKey(params, "txs");
        if (!list || !list->is_array() || list->empty()) {
          return std::unexpected(InvalidParams("\"txs\" must be a list of signed transactions in hex"));
        }
        for (const auto& item : *list) {
          auto tx = decodeHexTx(item);
          // One bad item refuses the whole list, before the chain has seen any of it.
          if (!tx) return std::unexpected(InvalidParams("\"txs\" must be a list of signed transactions in hex"));
          txs.push_back(*tx);
        }
      }
      SendFee fee{options_.send_fee, std::nullopt};
      // A fee address that does not parse is no error here: the fee goes to Submit without an
      // address.
      if (auto a = core::ParseAddress(options_.fee_address)) fee.Address = *a;
      auto ids = chain_.Submit(txs, fee);
      if (!ids) return std::unexpected(Refusal{-32000, ids.error().message()});
      // Mines only after Submit accepted the transactions and before the reply is made, still
      // under the lock, so a client that has its txid finds the new block too.
      if (options_.auto_mine) chain_.Mine(1, options_.miner);
      if (single) return util::Json{{"txid", ids->front()}};
      return util::Json{{"txids", *ids}};
    }
    // Comes last, so a control method cannot take over a name handled above.
    if (auto control = ControlMethod(method, params, ControlTarget{chain_, options_, faults_, log_})) return *control;
    return std::unexpected(Refusal{-32601, "method not found"});
  };
  Answer a = run();
  if (a) return util::Json{{"result", std::move(*a)}};
  return util::Json{{"error", {{"code", a.error().code}, {"message", a.error().message}}}};
}

}  // namespace qel::testnode
