#include "bridge/status_methods.h"

#include <chrono>
#include <future>
#include <optional>
#include <string>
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

MethodResult freshStatus(App& app, const util::Context& parent) {
  const App::Snapshot snap = app.snapshot();
  const std::shared_ptr<winwallet::Client> client = app.client();
  const util::Context ctx = parent.WithTimeout(kStatusDeadline);

  auto info = winwallet::GetInfo(*client, ctx);
  if (!info) return util::fail(info.error());
  // A height no chain of the network can have reached is refused, as the command line does.
  if (auto plausible = winwallet::CheckHeight(info->Height, snap.cfg.Network); !plausible) {
    return util::fail(plausible.error());
  }
  app.seenHeight.store(info->Height);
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

// A report fetched ahead is used only this long after it was started: the page asks within a
// fraction of a second of loading, and a later ask wants the node's news.
constexpr std::chrono::seconds kPrimedFor{3};

// Which wallet on which node a report is for.
std::string reportKey(App& app) {
  const App::Snapshot snap = app.snapshot();
  auto address = app.address();
  return snap.cfg.Network + " " + snap.cfg.Node + " " + (address ? *address : std::string());
}

}  // namespace
}  // namespace qel::bridge::methods

namespace qel::bridge {

struct PrimedStatus {
  std::string key;
  std::chrono::steady_clock::time_point started;
  std::shared_future<MethodResult> result;
  bool taken = false;
};

namespace methods {
namespace {

// The report fetched ahead, once, when it is recent and for the wallet and node in use now.
std::optional<MethodResult> takePrimed(App& app) {
  std::shared_ptr<PrimedStatus> p;
  {
    std::lock_guard lock(app.primeMu);
    p = app.primed;
    if (p == nullptr || p->taken || std::chrono::steady_clock::now() - p->started > kPrimedFor) return std::nullopt;
    p->taken = true;
  }
  MethodResult report = p->result.get();  // waits for the fetch when it is still on its way
  if (p->key != reportKey(app)) return std::nullopt;
  return report;
}

}  // namespace

MethodResult State(App& app, std::string_view) { return stateReply(app); }

MethodResult Status(App& app, std::string_view) {
  if (std::optional<MethodResult> ahead = takePrimed(app)) return *std::move(ahead);
  return freshStatus(app, util::Context::Background());
}

}  // namespace methods

void PrimeStatus(App& app) {
  std::lock_guard lock(app.primeMu);
  const auto now = std::chrono::steady_clock::now();
  if (app.primed != nullptr && !app.primed->taken && now - app.primed->started <= methods::kPrimedFor) return;
  if (app.primed != nullptr &&
      app.primed->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return;  // one at a time: the last one still waits for the node
  }
  if (app.primer.joinable()) app.primer.join();  // finished: its result is in
  auto p = std::make_shared<PrimedStatus>();
  p->started = now;
  auto promise = std::make_shared<std::promise<MethodResult>>();
  p->result = promise->get_future().share();
  app.primed = p;
  app.primer = std::jthread([&app, p, promise](std::stop_token stop) {
    // The key is read on this thread: it reads the settings file, which the caller must not wait for.
    p->key = methods::reportKey(app);
    const util::Context ctx = util::Context::Background().WithCancel();
    std::stop_callback cancel(stop, [ctx] { ctx.Cancel(); });
    promise->set_value(methods::freshStatus(app, ctx));
  });
}

}  // namespace qel::bridge
