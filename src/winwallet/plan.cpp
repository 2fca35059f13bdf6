/*
 * Works out a send before anything is signed: MakePlan turns a request, the settings and the
 * node's answers into a Plan with the amounts to show, the warnings and the unsigned transactions.
 * A nonce in the request selects the offline path, which asks no node; without one, the node
 * supplies the nonce, the balance and possibly a fee of its own, paid by a second transaction.
 * Both paths then meet for the checks and warnings they share. Sums go through add, where an
 * overflow becomes an empty optional, so no wrapped total can reach a plan.
 */
#include "winwallet/plan.h"

#include <fmt/format.h>

#include <limits>

#include "util/quote.h"
#include "util/strings.h"
#include "winwallet/link.h"
#include "winwallet/node_methods.h"
#include "winwallet/nodes.h"

namespace qel::winwallet {

namespace {

constexpr std::uint64_t kMaxUnits = std::numeric_limits<std::uint64_t>::max();
// A fee at or above one coin gets the very-high-fee warning.
constexpr std::uint64_t kHighFee = kUnitsPerCoin;

// a + b, or nothing when the sum does not fit in 64 bits.
std::optional<std::uint64_t> add(std::optional<std::uint64_t> a, std::uint64_t b) {
  // An empty first operand stays empty, so sums can be chained and tested once at the end. The
  // limit is compared by subtraction, which cannot wrap: with b = 1, only an a equal to the
  // maximum is refused.
  if (!a || *a > kMaxUnits - b) return std::nullopt;
  return *a + b;
}

// The coin text of a sum, or of its lower bound when it overflowed.
std::string sumText(std::optional<std::uint64_t> sum) {
  return sum ? FormatGrouped(*sum) : "more than " + FormatGrouped(kMaxUnits);
}

// Reads the request fields this record knows; a member of the wrong type is an error.
util::Status readText(const util::Json& j, std::string_view key, std::string& out) {
  const util::Json* v = util::FindKey(j, key);
  // A missing or null member leaves out as it was, which is an empty text for a request that has
  // just been reset.
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_string()) return util::fail(fmt::format("\"{}\" should be a text", key));
  out = v->get<std::string>();
  return {};
}

}  // namespace

void to_json(util::Json& j, const SendRequest& v) {
  j = util::Json::object();
  j["to"] = v.To;
  j["amount"] = v.Amount;
  j["fee"] = v.Fee;
  if (v.Nonce) j["nonce"] = *v.Nonce;
  if (!v.Network.empty()) j["network"] = v.Network;
  if (v.All) j["all"] = true;
}

// Amounts stay as text here and are parsed in MakePlan, so this step reports only wrong types, not
// bad amounts.
util::Status from_json(const util::Json& j, SendRequest& v) {
  // Starts from a blank request, so members left out cannot keep values from an earlier use of v.
  v = SendRequest{};
  if (!j.is_object()) return util::fail("the send request should be an object");
  for (auto [key, field] : {std::pair{"to", &v.To}, {"amount", &v.Amount}, {"fee", &v.Fee}, {"network", &v.Network}}) {
    if (auto st = readText(j, key, *field); !st) return st;
  }
  if (const util::Json* n = util::FindKey(j, "nonce"); n != nullptr && !n->is_null()) {
    // Refuses -1 and 1.5 as well as text. A nonce of 0 is valid and differs from an absent one,
    // which is why the field is optional.
    if (!n->is_number_unsigned()) return util::fail("\"nonce\" should be a whole number from 0 up");
    v.Nonce = n->get<std::uint64_t>();
  }
  if (const util::Json* a = util::FindKey(j, "all"); a != nullptr && !a->is_null()) {
    if (!a->is_boolean()) return util::fail("\"all\" should be true or false");
    v.All = a->get<bool>();
  }
  return {};
}

void to_json(util::Json& j, const NodeFee& v) {
  j = util::Json::object();
  j["node"] = v.Node;
  if (!v.Name.empty()) j["name"] = v.Name;
  j["address"] = v.Address;
  j["amount"] = v.Amount;
  j["miner_fee"] = v.MinerFee;
}

void to_json(util::Json& j, const Plan& v) {
  j = util::Json::object();
  j["network"] = v.Network;
  j["chain_tag"] = v.ChainTag;
  j["from"] = v.From;
  j["to"] = v.To;
  j["amount"] = v.Amount;
  j["fee"] = v.Fee;
  j["total"] = v.Total;
  j["nonce"] = v.Nonce;
  j["offline"] = v.Offline;
  // Spendable and After are written only when set, which MakePlan does on the online path; a
  // reader should take their absence as "not known", not as zero.
  if (v.Spendable) j["spendable"] = *v.Spendable;
  if (v.After) j["after"] = *v.After;
  j["to_self"] = v.ToSelf;
  if (v.NodeFee) j["node_fee"] = *v.NodeFee;
  if (!v.Warnings.empty()) j["warnings"] = v.Warnings;
}

util::Result<core::Address> ParseRecipient(std::string_view text) {
  std::string candidate(util::TrimSpace(text));
  // A plain address does not parse as a link and is used as typed. From a link only the address is
  // taken here; its amount and label are dropped.
  if (auto link = ParseLink(candidate)) candidate = link->Address;
  auto address = core::ParseAddress(candidate);
  if (!address) {
    return util::fail("that is not a QEL address: it should be 0x followed by 40 hex characters (0-9, a-f)");
  }
  if (*address == core::Address{}) {
    return util::fail("that is the all-zero address; coins sent there can never be spent");
  }
  return *address;
}

// Checks run from cheap to costly: addresses, fee and network are settled before the node is
// asked. With an amount of 100, a fee of 2 and a node fee of 5, the payment costs 102 and the fee
// payment 5 + 2 = 7, so the total is 109.
util::Result<Plan> MakePlan(const util::Context& ctx, Client* client, const Config& cfg, std::string_view from,
                            const SendRequest& req) {
  auto sender = core::ParseAddress(from);
  if (!sender) return util::fail(sender.error());
  auto recipient = ParseRecipient(req.To);
  if (!recipient) return util::fail(recipient.error());

  // A blank fee falls back to the configured one. A "0" is not blank, so it is taken as a real
  // choice and has to pass the minimum below.
  std::string_view fee_text = util::TrimSpace(req.Fee).empty() ? std::string_view(cfg.Fee) : std::string_view(req.Fee);
  auto fee_units = ParseAmount(fee_text);
  if (!fee_units) return util::fail(fmt::format("fee: {}", fee_units.error().message()));
  const std::uint64_t fee = *fee_units;

  const std::string& network = req.Network.empty() ? cfg.Network : req.Network;
  if (!IsSupportedNetwork(network)) {
    return util::fail(fmt::format("this wallet is for mainnet only (asked for {})", util::Quoted(network)));
  }
  auto params = core::ParamsFor(network);
  if (!params) return util::fail(params.error());
  if (fee < params->MinFee) {
    return util::fail(fmt::format("the fee must be at least {} QEL on {}", FormatAmount(params->MinFee), params->Name));
  }

  Plan plan;
  plan.Network = params->Name;
  plan.ChainTag = params->ChainTag;
  plan.From = sender->String();
  plan.To = recipient->String();

  std::uint64_t amount = 0;
  std::uint64_t extra = 0;  // the node fee payment: the node's fee plus its own miner fee
  std::optional<core::Address> fee_address;
  std::uint64_t node_fee = 0;

  // The presence of a nonce alone decides the path: with one given, the client is not used even
  // when there is one.
  if (req.Nonce) {
    if (req.All) {
      return util::fail(
          "\"send everything\" needs the node to know the balance; enter an amount when signing offline");
    }
    plan.Offline = true;
    plan.Nonce = *req.Nonce;
    auto parsed = ParseAmount(req.Amount);
    if (!parsed) return util::fail(parsed.error());
    amount = *parsed;
  } else {
    if (client == nullptr) return util::fail("no node to ask for the nonce; give a nonce to sign offline");
    // Comes before the other requests, so that a balance or nonce from another network is never
    // used in the plan.
    if (auto st = CheckNetwork(*client, ctx, params->Name); !st) return util::fail(st.error());
    auto info = FetchNodeInfo(*client, ctx);
    if (!info) return util::fail(info.error());

    // Zero means no fee payment, while empty means that the fee payment's cost overflowed. The two
    // must stay apart.
    std::optional<std::uint64_t> extra_sum = 0;
    if (info->TxFeeUnits != 0) {
      // The node info check has made sure that a charging node gave a usable address.
      auto address = core::ParseAddress(info->FeeAddress);
      if (!address) return util::fail(address.error());
      // When the sender owns the fee address, no fee payment is planned: it would only pay the
      // sender's own account and lose a miner fee.
      if (*address != *sender) {
        fee_address = *address;
        node_fee = info->TxFeeUnits;
        // The fee payment is a transaction of its own, so the miner fee is paid a second time.
        extra_sum = add(fee, node_fee);
        plan.NodeFee = winwallet::NodeFee{
            .Node = client->Current(),
            .Name = info->Name,
            .Address = address->String(),
            .Amount = A(node_fee),
            .MinerFee = A(fee),
        };
      }
    }

    auto spend = Spendable(ctx, *client, plan.From);
    if (!spend) return util::fail(spend.error());
    plan.Nonce = spend->balance.Nonce;
    const std::uint64_t spendable = spend->spendable;

    // Every sum below is checked: a sum beyond 64 bits can never be paid, so it is reported
    // as exceeding what is spendable rather than wrapped around.
    const std::optional<std::uint64_t> fees = extra_sum ? add(fee, *extra_sum) : std::nullopt;
    if (req.All) {
      // Equality is refused too, as it would leave an amount of 0. With fees of 9, a spendable 50
      // sends 41 and leaves 0, while a spendable 9 sends nothing.
      if (!fees || *fees >= spendable) {
        return util::fail(fmt::format("nothing to send: {} QEL spendable does not cover the {} QEL in fees",
                                      FormatGrouped(spendable), sumText(fees)));
      }
      amount = spendable - *fees;
    } else {
      auto parsed = ParseAmount(req.Amount);
      if (!parsed) return util::fail(parsed.error());
      amount = *parsed;
    }

    // Empty when the fees overflowed or the amount pushes them over; both then take the "not
    // enough" path.
    const std::optional<std::uint64_t> total = fees ? add(amount, *fees) : std::nullopt;
    if (!total || *total > spendable) {
      std::string message = fmt::format("not enough spendable QEL: you have {}, this would spend {}",
                                        FormatGrouped(spendable), sumText(total));
      if (plan.NodeFee) message += fmt::format(" (including the node's {} QEL send fee)", FormatGrouped(node_fee));
      if (spend->balance.Immature != 0) {
        message += fmt::format(" ({} QEL from mining is still maturing and cannot be spent yet)",
                               FormatGrouped(spend->balance.Immature));
      }
      // Explains a gap the user may notice between the balance and what can be spent; without
      // pending sends the two are equal and nothing is added.
      if (spend->balance.Balance > spendable) {
        message += fmt::format(" ({} QEL is tied up in sends still waiting in the mempool)",
                               FormatGrouped(spend->balance.Balance - spendable));
      }
      return util::fail(std::move(message));
    }
    // Has a value here: an overflow would have emptied fees and then total, and the function would
    // have returned above.
    extra = *extra_sum;
    plan.Spendable = A(spendable);
    // Cannot go below zero, because the total was found to be at most the spendable balance.
    plan.After = A(spendable - *total);
  }

  // Stands after both paths because each of them parses an amount that may be zero.
  if (amount == 0) return util::fail("the amount must be more than zero");
  const std::optional<std::uint64_t> paid = add(amount, fee);
  if (!paid) return util::fail("amount is too large");
  // Online the whole total was checked against the balance above; offline extra is 0.
  const std::optional<std::uint64_t> total = add(paid, extra);
  if (!total) return util::fail("amount is too large");

  plan.Amount = A(amount);
  plan.Fee = A(fee);
  plan.Total = A(*total);

  if (*sender == *recipient) {
    plan.ToSelf = true;
    plan.Warnings.push_back("This sends to your own address. You only lose the fee.");
  }
  if (fee > amount) plan.Warnings.push_back("The fee is larger than the amount being sent.");
  if (fee >= kHighFee) {
    plan.Warnings.push_back(
        fmt::format("That is a very high fee ({} QEL). The usual fee is 0.0001.", FormatAmount(fee)));
  }

  // Both transactions are built from the numbers already shown in the plan, so what is signed
  // matches what the user saw.
  plan.tx = core::Tx{.From = *sender, .To = *recipient, .Amount = amount, .Fee = fee, .Nonce = plan.Nonce};
  if (plan.NodeFee) {
    // The fee payment takes the next nonce; a payment with the largest nonce cannot have one.
    if (plan.Nonce == kMaxUnits) return util::fail("the nonce is too large");
    // Uses the nonce right after the payment's, so the two must be sent in that order. The test
    // above keeps the addition from wrapping to 0.
    plan.feeTx = core::Tx{.From = *sender, .To = *fee_address, .Amount = node_fee, .Fee = fee, .Nonce = plan.Nonce + 1};
  }
  // Moved last, since the checks and messages above still read the parameters.
  plan.params = *std::move(params);
  return plan;
}

}  // namespace qel::winwallet
