#include "bridge/status_methods.h"

#include <chrono>
#include <utility>

#include "bridge/reports.h"
#include "util/context.h"
#include "winwallet/activity.h"
#include "winwallet/amount.h"
#include "winwallet/node_methods.h"

namespace qel::bridge::methods {
namespace {

// One deadline for every node request of one status report.
constexpr std::chrono::seconds kStatusDeadline{15};

}  // namespace

MethodResult State(App& app, std::string_view) { return stateReply(app); }

MethodResult Status(App& app, std::string_view) {
  const App::Snapshot snap = app.snapshot();
  const std::shared_ptr<winwallet::Client> client = app.client();
  const util::Context ctx = util::Context::Background().WithTimeout(kStatusDeadline);

  auto info = winwallet::GetInfo(*client, ctx);
  if (!info) return util::fail(info.error());
  // A height no chain of the network can have reached is refused, as the command line does.
  if (auto plausible = winwallet::CheckHeight(info->Height, snap.cfg.Network); !plausible) {
    return util::fail(plausible.error());
  }
  util::Json out = util::Json::object();
  out["info"] = *info;
  out["mismatch"] = info->Network != snap.cfg.Network;
  out["using"] = client->Current();
  out["supply"] = winwallet::A(info->Supply);
  out["reward"] = winwallet::A(info->Reward);
  out["now"] = winwallet::UnixNow();

  // No wallet, or one that cannot be read: the chain part alone, without an error.
  auto address = app.address();
  if (!address) return out;

  auto spendable = winwallet::Spendable(ctx, *client, *address);
  if (!spendable) return util::fail(spendable.error());

  std::uint64_t outgoing = 0;
  std::uint64_t incoming = 0;
  util::Json pending = util::Json::array();
  for (const winwallet::RPCTx& tx : spendable->pending) {
    // Every transaction here sends from or to the address, so it always gives a row.
    std::optional<winwallet::Entry> e =
        winwallet::txEntry(tx.ID, tx.From, tx.To, tx.Amount, tx.Fee, tx.Nonce, *address);
    if (!e) continue;
    e->Pending = true;
    if (e->Kind == "self") {
      // The node takes amount and fee off the spendable balance until the block, and the amount
      // comes back then: shown as going out and coming in, the figures add up while it waits.
      outgoing = addSaturating(outgoing, addSaturating(e->Amount, e->Fee));
      incoming = addSaturating(incoming, e->Amount);
    } else if (e->Kind == "sent") {
      outgoing = addSaturating(outgoing, addSaturating(e->Amount, e->Fee));
    } else {
      incoming = addSaturating(incoming, e->Amount);
    }
    pending.push_back(row(*e));
  }

  const winwallet::Balance& bal = spendable->balance;
  util::Json balance = util::Json::object();
  balance["address"] = *address;
  balance["spendable"] = winwallet::A(spendable->spendable);
  balance["confirmed"] = winwallet::A(bal.Balance);
  balance["immature"] = winwallet::A(bal.Immature);
  balance["outgoing"] = winwallet::A(outgoing);
  balance["incoming"] = winwallet::A(incoming);
  balance["total"] = winwallet::A(addSaturating(spendable->spendable, bal.Immature));
  balance["nonce"] = bal.Nonce;
  balance["pending"] = std::move(pending);
  out["balance"] = std::move(balance);
  return out;
}

}  // namespace qel::bridge::methods
