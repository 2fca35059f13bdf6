/*
 * Sends signed transactions to the node as hex and turns its answers into ids or into errors a
 * user can act on. Broadcast handles one transaction and, when a refusal hints that the node
 * already has it, asks FindHeld before reporting failure. BroadcastAll passes a single transaction
 * to Broadcast and sends several in one request. Refusals on both paths go through explainReject,
 * and an answer that does not name every transaction is treated as an error, because the outcome
 * is then unknown.
 */
#include "winwallet/broadcast.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <array>
#include <string_view>

#include "util/hex.h"
#include "winwallet/node_methods.h"

namespace qel::winwallet {

namespace {

// Refusal texts, tested in this order; the first that matches wins.
struct Explanation {
  // Unused places stay empty and must be skipped when matching, because searching for an empty
  // string succeeds in any text.
  std::array<std::string_view, 3> needles;
  std::string_view text;
};
// Order decides when a message fits several entries: one that mentions both a nonce and a balance
// gets the nonce text. Needles must be lower case, as they are compared with a lowered message.
constexpr Explanation kExplanations[] = {
    {{"node fee required"},
     "(this node charges a fee per send. Online sends add it automatically; a transaction signed offline has no "
     "fee payment, so broadcast it through a free node, e.g. the pool website)"},
    {{"nonce"},
     "(the nonce is out of date: another transaction from this address got there first, or an offline-signed "
     "transaction used the wrong nonce. Sign it again.)"},
    {{"signature"},
     "(the signature does not match: usually the transaction was signed for a different network than this node "
     "runs)"},
    {{"balance", "insufficient", "funds"}, "(not enough spendable QEL; block rewards stay locked for 60 blocks)"},
};

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
  return out;
}

}  // namespace

std::string TxHex(const core::Tx& tx) {
  auto bytes = tx.Encode();
  return util::HexEncode(bytes);
}

util::Error explainReject(const util::Error& err) {
  // Only a refusal by the node itself is explained; other errors, such as a failed connection,
  // could contain the same words by chance.
  if (!IsRPCError(err)) return err;
  const std::string lower = lowerASCII(err.message());
  for (const Explanation& e : kExplanations) {
    for (std::string_view needle : e.needles) {
      if (!needle.empty() && lower.find(needle) != std::string::npos) {
        return util::Error(fmt::format("{}\n{}", err.message(), e.text));
      }
    }
  }
  return err;
}

util::Result<std::optional<std::string>> FindHeld(Client& client, const util::Context& ctx, std::string_view id) {
  const auto same = [&](const RPCTx& t) { return lowerASCII(t.ID) == lowerASCII(id); };
  auto pool = GetMempool(client, ctx);
  if (!pool) return util::fail(pool.error());
  // The mempool is read before the blocks on purpose. A transaction mined between the two requests
  // is then still found in a block, while the reverse order could miss it in both places.
  if (std::ranges::any_of(*pool, same)) return std::optional<std::string>("This transaction is already in the mempool");
  auto recent = GetRecent(client, ctx);
  if (!recent) return util::fail(recent.error());
  for (const RPCBlock& b : *recent) {
    if (std::ranges::any_of(b.Txs, same)) {
      return std::optional<std::string>(fmt::format("This transaction is already in block {}", b.Height));
    }
  }
  return std::optional<std::string>();
}

util::Result<std::string> Broadcast(Client& client, const util::Context& ctx, const core::Tx& tx, std::string* held) {
  auto id = SendRawTransaction(client, ctx, TxHex(tx));
  if (!id && IsRPCError(id.error())) {
    // A node refuses a copy of a transaction it already has ("already known", or a nonce that
    // is now used up). Then what was asked for has happened, and signing again would pay twice.
    const std::string lower = lowerASCII(id.error().message());
    // "nonce" alone does not prove that this transaction was taken, since a different one may have
    // used the number. That is why the id is looked up before success is reported.
    if (lower.find("already known") != std::string::npos || lower.find("nonce") != std::string::npos) {
      auto found = FindHeld(client, ctx, tx.IDHex());
      // If the lookup fails or finds nothing, control falls through and the node's original
      // refusal is reported, not the lookup's error.
      if (found && found->has_value()) {
        if (held != nullptr) *held = **found;
        return tx.IDHex();
      }
    }
  }
  if (!id) return util::fail(explainReject(id.error()));
  if (id->empty()) {
    return util::fail(
        "the node answered without a transaction id, so it is not known whether it took the transaction; look at "
        "the address's activity before sending again");
  }
  return id;
}

util::Result<std::vector<std::string>> BroadcastAll(Client& client, const util::Context& ctx,
                                                    const std::vector<core::Tx>& txs) {
  if (txs.empty()) return util::fail("there is no transaction to send");
  // Going through Broadcast gives a lone transaction the check for a copy the node already holds.
  if (txs.size() == 1) {
    auto id = Broadcast(client, ctx, txs.front());
    if (!id) return util::fail(id.error());
    return std::vector<std::string>{*std::move(id)};
  }
  std::vector<std::string> hexes;
  hexes.reserve(txs.size());
  for (const core::Tx& tx : txs) hexes.push_back(TxHex(tx));
  auto ids = SendRawTransactions(client, ctx, hexes);
  if (!ids) return util::fail(explainReject(ids.error()));
  // Callers show one id per transaction; a short list would leave a send unaccounted for.
  const auto named = static_cast<std::size_t>(std::ranges::count_if(*ids, [](const std::string& id) { return !id.empty(); }));
  // Empty ids do not count: two transactions answered with one id and one empty string give named
  // = 1, which is an error even though the list has two elements.
  if (named < txs.size()) {
    return util::fail(fmt::format(
        "the node answered with {} transaction ids for {} transactions, so it is not known which it took; look at "
        "the address's activity before sending again",
        named, txs.size()));
  }
  return ids;
}

}  // namespace qel::winwallet
