/*
 * Builds the larger JSON replies for the page: the program's overall state, and a wallet's
 * activity with display amounts. The state is put together from one snapshot of the settings plus
 * a fresh look at the wallet files. For activity, toOut turns each entry into a row and adds the
 * totals, and the to_json functions then write the stored record first and lay the computed
 * members over it.
 */
#include "bridge/reports.h"

#include <limits>
#include <string>
#include <utility>

#include "winwallet/client.h"
#include "winwallet/config.h"
#include "winwallet/nodes.h"
#include "winwallet/wallet_files.h"

#ifndef QEL_VERSION_TEXT
#error "QEL_VERSION_TEXT must be defined by the build"
#endif

namespace qel::bridge {

// Compares against max - b, which cannot wrap, instead of adding first. With a at the maximum and
// b = 1 the result stays at the maximum rather than wrapping to 0.
std::uint64_t addSaturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

const char* const kInsecureNote =
    "This node is reached without encryption. Anyone between you and it can see which addresses you look up and "
    "could fake the balances it reports. It cannot steal your coins: your key never leaves this computer and every "
    "transaction is signed here.";

util::Json stateReply(const App& app) {
  // One copy serves the whole reply, so network, node, book and wallet path belong together even
  // if the settings change meanwhile.
  const App::Snapshot snap = app.snapshot();
  const core::Params params = snap.cfg.Params();

  // Stays null when the network has no presets; book and wallets below likewise are null rather
  // than empty lists.
  util::Json presets = nullptr;
  if (auto it = winwallet::nodePresets().find(snap.cfg.Network); it != winwallet::nodePresets().end() && !it->second.empty()) {
    presets = util::Json::array();
    for (const winwallet::Preset& p : it->second) presets.push_back({{"label", p.Label}, {"url", p.URL}});
  }
  util::Json book = nullptr;
  if (!snap.cfg.Book.empty()) {
    book = util::Json::array();
    for (const winwallet::BookEntry& e : snap.cfg.Book) book.push_back({{"name", e.Name}, {"address", e.Address}});
  }
  // Each listed wallet with the name the user gave it, when there is one.
  const auto named = [&](const winwallet::WalletInfo& info) {
    // The name is added only when set, so an unnamed wallet has no such member from here.
    util::Json j = info;
    if (std::string name = snap.cfg.WalletName(info.Path); !name.empty()) j["name"] = std::move(name);
    return j;
  };
  util::Json wallets = nullptr;
  if (std::vector<winwallet::WalletInfo> list = winwallet::ListWallets(); !list.empty()) {
    wallets = util::Json::array();
    for (const winwallet::WalletInfo& info : list) wallets.push_back(named(info));
  }

  util::Json j = util::Json::object();
  j["version"] = QEL_VERSION_TEXT;
  j["native"] = app.native.load();
  j["file_dialogs"] = app.native.load() || app.file_dialogs.load();
  j["network"] = snap.cfg.Network;
  j["chain_tag"] = params.ChainTag;
  j["min_fee"] = winwallet::FormatAmount(params.MinFee);
  j["maturity"] = params.Maturity;
  j["spacing"] = params.TargetSpacing;
  j["node"] = snap.cfg.Node;
  j["insecure"] = winwallet::Insecure(snap.cfg.Node);
  // Sent with each state, whether or not it applies; the insecure member tells which.
  j["insecure_note"] = kInsecureNote;
  j["presets"] = std::move(presets);
  j["networks"] = winwallet::supportedNetworks();
  j["fee"] = snap.cfg.Fee;
  j["book"] = std::move(book);
  j["data_dir"] = winwallet::DataDir().string();
  j["wallet"] = named(winwallet::Inspect(snap.wallet));
  j["wallets"] = std::move(wallets);
  j["default_wallet"] = winwallet::DefaultWalletPath().string();
  return j;
}

void to_json(util::Json& j, const Row& v) {
  // This assignment replaces all of j, so it has to come before the added members.
  j = v.entry;
  j["net"] = v.net;
  j["negative"] = v.negative;
  j["fee_a"] = v.fee_a;
  j["amount_a"] = v.amount_a;
}

// The net figure carries no sign; the negative flag does. For an amount of 500 and a fee of 10,
// "sent" gives 510 and "self" gives 10, since only the fee leaves the wallet. Other kinds give 500
// and leave the flag at its default.
Row row(const winwallet::Entry& entry) {
  Row r;
  r.entry = entry;
  if (entry.Kind == "self") {
    r.net = winwallet::A(entry.Fee);
    r.negative = true;
  } else if (entry.Kind == "sent") {
    // Saturates so that huge figures show as the maximum instead of wrapping to a small sum.
    r.net = winwallet::A(addSaturating(entry.Amount, entry.Fee));
    r.negative = true;
  } else {
    r.net = winwallet::A(entry.Amount);
  }
  r.fee_a = winwallet::A(entry.Fee);
  r.amount_a = winwallet::A(entry.Amount);
  return r;
}

void to_json(util::Json& j, const ActivityOut& v) {
  j = v.activity;
  j["totals"] = v.totals;
  // Set to an array up front so that a wallet without entries yields an empty list, not null.
  j["rows"] = util::Json::array();
  for (const Row& r : v.rows) j["rows"].push_back(r);
}

ActivityOut toOut(winwallet::Activity activity) {
  ActivityOut out;
  out.totals = winwallet::Sum(activity.Entries);
  out.rows.reserve(activity.Entries.size());
  for (const winwallet::Entry& e : activity.Entries) out.rows.push_back(row(e));
  // Moved last, because the totals and rows above are computed from its entries. Rows keep the
  // order of the entries.
  out.activity = std::move(activity);
  return out;
}

}  // namespace qel::bridge
