// The testnode_* control methods.
#include "testnode/control.h"

#include <chrono>
#include <cstdint>
#include <span>

#include "core/keccak.h"
#include "core/private_key.h"
#include "core/tx.h"

namespace qel::testnode {

namespace {

// A payment into the mempool from a key the node holds (so a wallet under test sees an incoming
// transaction it did not make): funded for the amount and the minimum fee, signed for this chain
// and admitted by the same checks as any other transaction.
util::Result<std::string> payFromNode(Chain& chain, const core::Address& to, std::uint64_t amount) {
  const char seed[] = "qel testnode payer";
  auto digest = core::Keccak256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(seed), sizeof seed - 1));
  auto key = core::PrivateKeyFromBytes(digest);
  if (!key) return std::unexpected(key.error());
  core::Tx tx;
  tx.From = key->EthAddress();
  tx.To = to;
  tx.Amount = amount;
  tx.Fee = chain.Params().MinFee;
  tx.Nonce = chain.NextNonce(tx.From);
  chain.Fund(tx.From, amount + tx.Fee);
  tx.Sign(chain.Params(), *key);
  auto ids = chain.Submit({tx}, SendFee{});
  if (!ids) return std::unexpected(ids.error());
  return ids->front();
}

}  // namespace

std::optional<Answer> ControlMethod(const std::string& method, const util::Json& params, ControlTarget node) {
  if (method == "testnode_mine") {
    const util::Json* blocks = util::FindKey(params, "blocks");
    auto miner = AddressParam(params, "address");
    if (!blocks || !blocks->is_number_unsigned() || !miner) {
      return std::unexpected(InvalidParams("\"blocks\" and \"address\" are needed"));
    }
    return util::Json{{"height", node.chain.Mine(blocks->get<std::uint64_t>(), *miner)}};
  }
  if (method == "testnode_fund") {
    const util::Json* amount = util::FindKey(params, "amount");
    auto address = AddressParam(params, "address");
    if (!amount || !amount->is_number_unsigned() || !address) {
      return std::unexpected(InvalidParams("\"address\" and \"amount\" are needed"));
    }
    node.chain.Fund(*address, amount->get<std::uint64_t>());
    return util::Json{{"balance", node.chain.Account(*address).Balance}};
  }
  // {"to", "amount"}: a signed payment from the node's own key waits in the mempool.
  if (method == "testnode_pay") {
    const util::Json* amount = util::FindKey(params, "amount");
    auto to = AddressParam(params, "to");
    if (!amount || !amount->is_number_unsigned() || !to) {
      return std::unexpected(InvalidParams("\"to\" and \"amount\" are needed"));
    }
    auto id = payFromNode(node.chain, *to, amount->get<std::uint64_t>());
    if (!id) return std::unexpected(Refusal{-32000, id.error().message()});
    return util::Json{{"txid", *id}};
  }
  // {"network"}: the network name the node reports from now on.
  if (method == "testnode_network") {
    const util::Json* name = util::FindKey(params, "network");
    if (!name || !name->is_string()) return std::unexpected(InvalidParams("\"network\" is needed"));
    node.options.network = name->get<std::string>();
    return util::Json{{"network", node.options.network}};
  }
  // {"method", "ms"}: answers to that method wait so long first (0 ends the delay).
  if (method == "testnode_delay") {
    const util::Json* target = util::FindKey(params, "method");
    const util::Json* ms = util::FindKey(params, "ms");
    if (!target || !target->is_string() || !ms || !ms->is_number_unsigned()) {
      return std::unexpected(InvalidParams("\"method\" and \"ms\" are needed"));
    }
    const auto name = target->get<std::string>();
    if (ms->get<std::uint64_t>() == 0) {
      node.faults.erase(name);
    } else {
      node.faults[name] = Fault::DelayBy(std::chrono::milliseconds(ms->get<std::uint64_t>()));
    }
    return util::Json{{"method", name}, {"ms", ms->get<std::uint64_t>()}};
  }
  // The methods of the requests logged so far, control methods left out, and beside them their
  // params: whether (and what) a wallet under test asked, for tests that drive the node as a
  // separate program.
  if (method == "testnode_requests") {
    util::Json methods = util::Json::array();
    util::Json asked = util::Json::array();
    for (const LogEntry& entry : node.log) {
      if (entry.method.starts_with("testnode_")) continue;
      methods.push_back(entry.method);
      asked.push_back(entry.params);
    }
    return util::Json{{"methods", std::move(methods)}, {"params", std::move(asked)}};
  }
  return std::nullopt;
}

}  // namespace qel::testnode
