// Handing signed transactions to the node, and the explanations added to the refusals that
// users meet most often.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tx.h"
#include "util/context.h"
#include "util/error.h"
#include "winwallet/client.h"

namespace qel::winwallet {

// The 129-byte encoding as 258 lower-case hex digits, no prefix.
std::string TxHex(const core::Tx& tx);

// "sendrawtransaction" with one signed transaction; returns the id the node reports. A node
// refusal comes back through explainReject; a reply without an id is an error. A refusal that
// says the node already knows the transaction, or speaks of the nonce, is first checked against
// the mempool and the recent blocks: when this very transaction is there the result is its id,
// and *held (when given) says where ("This transaction is already in the mempool" / "... in
// block N").
util::Result<std::string> Broadcast(Client& client, const util::Context& ctx, const core::Tx& tx,
                                    std::string* held = nullptr);

// Where the node holds the transaction with this id: the sentence above, or nothing when it is
// neither in the mempool nor in the last kRecentCount blocks.
util::Result<std::optional<std::string>> FindHeld(Client& client, const util::Context& ctx, std::string_view id);

// One transaction: exactly Broadcast. Several: one "sendrawtransactions" request with all of
// them in list order (payment first). Returns the ids as the node sent them; a reply with fewer
// ids than transactions is an error.
util::Result<std::vector<std::string>> BroadcastAll(Client& client, const util::Context& ctx,
                                                    const std::vector<core::Tx>& txs);

// A node refusal whose message speaks of a node fee, a nonce, a signature or missing funds
// becomes a plain error with one added line that says what to do; anything else is returned
// unchanged.
util::Error explainReject(const util::Error& err);

}  // namespace qel::winwallet
