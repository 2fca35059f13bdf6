// The records the page paints from: the state reply (local setup, no node traffic), and activity
// lists with a display row per entry (used by the status report for pending payments and by the
// activity methods).
#pragma once

#include <vector>

#include "bridge/app.h"
#include "util/json.h"
#include "winwallet/activity.h"
#include "winwallet/amount.h"

namespace qel::bridge {

// The fixed explanation the page shows next to a node reached without encryption.
extern const char* const kInsecureNote;

// The state reply: settings, the open wallet, the wallet files and the network's constants.
// Reads the wallet file and lists the data folder; never contacts a node and cannot fail.
// Every method that changes settings or switches wallets answers with it.
util::Json stateReply(const App& app);

// One activity entry as the page shows it: the entry's own fields, then the change it makes to
// the wallet and its amounts in the three forms.
struct Row {
  winwallet::Entry entry;
  winwallet::Amt net;       // "net": fee for "self", amount + fee for "sent", the amount otherwise
  bool negative = false;    // "negative": money leaves the wallet ("self" and "sent")
  winwallet::Amt fee_a;     // "fee_a"
  winwallet::Amt amount_a;  // "amount_a"
};
void to_json(util::Json& j, const Row& v);
Row row(const winwallet::Entry& entry);

// The reply of the activity methods: the activity's fields at the top level, then its totals and
// one row per entry ("rows" is [] when there are none).
struct ActivityOut {
  winwallet::Activity activity;
  winwallet::Totals totals;
  std::vector<Row> rows;
};
void to_json(util::Json& j, const ActivityOut& v);
ActivityOut toOut(winwallet::Activity activity);

}  // namespace qel::bridge
