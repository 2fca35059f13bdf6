/*
 * Turns a payment request into a plan and, for sending or offline signing, into signed
 * transactions. Send and Sign share one path: decode, ask whether a passphrase may be tried, plan
 * afresh, compare with the reviewed figures, unlock and sign. Sending then broadcasts all the
 * transactions, while signing returns the first one as hex with a QR code. No plan is kept between
 * calls, which is why the reviewed figures come back with the request.
 */
#include "bridge/send_methods.h"

#include <chrono>
#include <utility>

#include "bridge/params.h"
#include "bridge/send_review.h"
#include "bridge/wipe_on_return.h"
#include "core/private_key.h"
#include "util/context.h"
#include "winwallet/broadcast.h"
#include "winwallet/plan.h"
#include "winwallet/qr.h"
#include "winwallet/wallet_files.h"

namespace qel::bridge {
namespace {

using namespace std::chrono_literals;

constexpr auto kPlanDeadline = 20s;
constexpr auto kBroadcastDeadline = 30s;
constexpr int kSignedQRSize = 640;

constexpr const char* kFixedNonceRefusal = "to send now, leave the nonce empty; a fixed nonce is for offline signing";
constexpr const char* kNodeFeeWarning =
    "This node charges a send fee, which one offline-signed transaction cannot carry. Broadcast this through a free "
    "node, such as the pool website.";

struct SignSendParams {
  winwallet::SendRequest req;
  Secret pass;
  Reviewed confirm;
};

util::Status from_json(const util::Json& j, SignSendParams& v) {
  return ParamsReader(j).record("req", v.req).secret("pass", v.pass).record("confirm", v.confirm).done();
}

// A fresh plan and the wallet file it was made for.
struct Planned {
  winwallet::Plan plan;
  std::string wallet;
};

// Plans the request from the open wallet. With a nonce nothing leaves the computer: no node
// client is made at all.
util::Result<Planned> planFor(App& app, const winwallet::SendRequest& req) {
  App::Snapshot snap = app.snapshot();
  auto from = app.address();
  if (!from) return util::fail(from.error());
  std::shared_ptr<winwallet::Client> client;
  if (!req.Nonce) client = app.client();
  const util::Context ctx = util::Context::Background().WithTimeout(kPlanDeadline);
  auto plan = winwallet::MakePlan(ctx, client.get(), snap.cfg, *from, req);
  if (!plan) return util::fail(plan.error());
  // The path travels with the plan, so signSend unlocks the file from this snapshot even if the
  // user switches wallets meanwhile.
  return Planned{*std::move(plan), std::move(snap.wallet)};
}

// Plans afresh, checks the figures the user reviewed, unlocks, signs and, for a send, broadcasts.
MethodResult signSend(App& app, bool send, Secret& pass, const Reviewed& confirm, const winwallet::SendRequest& req) {
  if (send && req.Nonce) return util::fail(kFixedNonceRefusal);
  // A passphrase that may not be tried now is refused before the node is asked anything.
  if (auto ready = app.passphrases.ready(); !ready) return util::fail(ready.error());
  auto planned = planFor(app, req);
  if (!planned) return util::fail(planned.error());
  const winwallet::Plan& plan = planned->plan;
  // Compared before the unlock, so figures that moved are reported without using up a passphrase
  // attempt.
  if (auto same = CheckReviewed(confirm, plan); !same) return util::fail(same.error());

  // Starts as an error because the real result is assigned inside the block below, where the turn
  // and the key live.
  util::Result<std::vector<core::Tx>> txs = util::fail("no signature was made");
  {
    // The turn goes out of scope with this block, so it is not held while the broadcast waits for
    // the node.
    auto turn = app.passphrases.begin();
    if (!turn) return util::fail(turn.error());
    auto key = winwallet::Unlock(planned->wallet, pass.take());
    // Reported before the check, so that failures are counted as well as successes.
    turn->outcome(key);
    if (!key) return util::fail(key.error());
    txs = plan.Sign(*key);
    // Zeroed before txs is checked, so a failed signature leaves no key behind either.
    key->Zero();
  }
  if (!txs) return util::fail(txs.error());

  const std::string hex = winwallet::TxHex(txs->front());
  util::Json out = util::Json::object();
  out["hex"] = hex;
  if (send) {
    const util::Context ctx = util::Context::Background().WithTimeout(kBroadcastDeadline);
    auto ids = winwallet::BroadcastAll(*app.client(), ctx, *txs);
    if (!ids) return util::fail(ids.error());
    out["txid"] = ids->at(0);
    // With two transactions the second id is the node's fee payment; with one the field is left
    // out.
    if (ids->size() >= 2) out["fee_txid"] = ids->at(1);
    out["plan"] = plan;
    return out;
  }
  out["txid"] = txs->front().IDHex();
  out["plan"] = plan;
  if (txs->size() > 1) out["warning"] = kNodeFeeWarning;
  // The QR code is optional: if it cannot be made, the reply still carries the hex.
  if (auto qr = winwallet::QRDataURI(hex, kSignedQRSize)) out["qr"] = *qr;
  return out;
}

MethodResult signSendMethod(App& app, std::string_view raw, bool send) {
  SignSendParams p;
  auto decoded = decodeParams(raw, p);
  // Set up before the decode result is checked, so a passphrase read ahead of a faulty field is
  // wiped too.
  WipeOnReturn wipe(p.pass);
  if (!decoded) return util::fail(decoded.error());
  return signSend(app, send, p.pass, p.confirm, p.req);
}

}  // namespace

namespace methods {

MethodResult Plan(App& app, std::string_view raw) {
  winwallet::SendRequest req;
  if (auto decoded = decodeParams(raw, req); !decoded) return util::fail(decoded.error());
  auto planned = planFor(app, req);
  if (!planned) return util::fail(planned.error());
  return util::Json(planned->plan);
}

MethodResult Send(App& app, std::string_view raw) { return signSendMethod(app, raw, true); }
MethodResult Sign(App& app, std::string_view raw) { return signSendMethod(app, raw, false); }

}  // namespace methods
}  // namespace qel::bridge
