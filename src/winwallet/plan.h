// Send planning: a send request becomes the exact transaction(s) to sign, every figure written
// out, what stays spendable afterwards and warnings for the user. Nothing is signed here and
// nothing changes on the node.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"
#include "core/params.h"
#include "core/private_key.h"
#include "core/tx.h"
#include "util/context.h"
#include "util/error.h"
#include "util/json.h"
#include "winwallet/amount.h"
#include "winwallet/client.h"
#include "winwallet/config.h"

namespace qel::winwallet {

// What the caller asks for, as the page sends it.
struct SendRequest {
  std::string To{};                    // "to": an address or a payment link
  std::string Amount{};                // "amount": coin text; ignored when All is set
  std::string Fee{};                   // "fee": blank means the settings' fee
  std::optional<std::uint64_t> Nonce{};  // "nonce", left out when absent: plan offline with it
  std::string Network{};               // "network", left out when empty: the settings' network
  bool All = false;                    // "all", left out when false: send everything spendable
  bool operator==(const SendRequest&) const = default;
};
void to_json(util::Json& j, const SendRequest& v);
// Keys in any letter case; a value of the wrong type fails with a clear message.
util::Status from_json(const util::Json& j, SendRequest& v);

// The node's send fee payment of a plan.
struct NodeFee {
  std::string Node;     // "node": URL of the node in use
  std::string Name;     // "name", left out when empty
  std::string Address;  // "address": the fee address, canonical text
  Amt Amount;           // "amount": the node's fee
  Amt MinerFee;         // "miner_fee": always the payment's own fee
  bool operator==(const NodeFee&) const = default;
};
void to_json(util::Json& j, const NodeFee& v);

struct Plan {
  std::string Network;   // "network"
  std::string ChainTag;  // "chain_tag"
  std::string From;      // "from", canonical text
  std::string To;        // "to", canonical text
  Amt Amount;            // "amount"
  Amt Fee;               // "fee"
  Amt Total;             // "total": amount + fee (+ node fee + its miner fee)
  std::uint64_t Nonce = 0;                      // "nonce"
  bool Offline = false;                         // "offline"
  std::optional<Amt> Spendable;                 // "spendable", online only
  std::optional<Amt> After;                     // "after", online only
  bool ToSelf = false;                          // "to_self"
  std::optional<winwallet::NodeFee> NodeFee;    // "node_fee", left out when absent
  std::vector<std::string> Warnings;            // "warnings", left out when empty

  // Not serialised: the unsigned payment, the unsigned node fee payment (nonce + 1) and the
  // parameters of the plan's network, for signing.
  core::Tx tx;
  std::optional<core::Tx> feeTx;
  core::Params params;

  // Signs copies of tx and feeTx (in that order) with the key after checking that it owns
  // From, and verifies each signature. All or nothing; the plan itself stays unsigned.
  // Errors: "this wallet's key does not own the sending address",
  // "internal error: the signature did not verify".
  util::Result<std::vector<core::Tx>> Sign(const core::PrivateKey& key) const;
};
void to_json(util::Json& j, const Plan& v);

// Trims; takes the address of a payment link; refuses what is not an address and the all-zero
// address.
util::Result<core::Address> ParseRecipient(std::string_view text);

// Plans a send from `from`. With a nonce in the request no node is contacted, even when a
// client is given; without one the client (which may be null) is asked for the network, its
// send fee, the balance, the mempool and the nonce.
util::Result<Plan> MakePlan(const util::Context& ctx, Client* client, const Config& cfg, std::string_view from,
                            const SendRequest& req);

}  // namespace qel::winwallet
