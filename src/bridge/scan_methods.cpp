/*
 * Answers the page's requests for wallet activity in two ways: a recent list fetched while the
 * caller waits, and a full-chain scan that runs in the background and is polled. Recent carries a
 * mark from one call to the next under recentMu, so a later call can continue from it. The scan
 * methods only start, read or stop the job, whose record is kept by the App.
 */
#include "bridge/scan_methods.h"

#include <chrono>
#include <optional>

#include "bridge/reports.h"
#include "bridge/scan_job.h"
#include "util/context.h"
#include "winwallet/activity.h"
#include "winwallet/history.h"
#include "winwallet/node_methods.h"

namespace qel::bridge::methods {

using namespace std::chrono_literals;

constexpr auto kRecentDeadline = 30s;

MethodResult Recent(App& app, std::string_view) {
  auto address = app.address();
  if (!address) return util::fail(address.error());
  const util::Context ctx = util::Context::Background().WithTimeout(kRecentDeadline);
  const App::Snapshot snap = app.snapshot();
  // The mark is reused only while network, node and address are all unchanged; otherwise the call
  // starts without one.
  const std::string key = snap.cfg.Network + " " + snap.cfg.Node + " " + *address;
  // On a new block the list reads that block and the mempool, not the whole window again.
  std::optional<winwallet::RecentMark> mark;
  {
    std::lock_guard lock(app.recentMu);
    if (app.recentFor == key) mark = app.recentMark;
  }
  auto activity = winwallet::FollowRecent(ctx, *app.client(), *address, winwallet::kRecentCount, mark,
                                          app.seenHeight.load());
  if (!activity) return util::fail(activity.error());
  {
    // Key and mark are replaced together, so one wallet's mark is never read under another's key.
    // A failed fetch returned above and leaves the old pair.
    std::lock_guard lock(app.recentMu);
    app.recentFor = key;
    app.recentMark = std::move(mark);
  }
  return util::Json(toOut(*std::move(activity)));
}

MethodResult CachedHistory(App& app, std::string_view) {
  auto address = app.address();
  if (!address) return util::fail(address.error());
  auto cached = winwallet::CachedHistory(app.snapshot().cfg.Network, *address);
  // Having nothing cached is an empty result, not an error.
  if (!cached) return std::optional<util::Json>{};
  return util::Json(toOut(*std::move(cached)));
}

MethodResult ScanStart(App& app, std::string_view) {
  auto address = app.address();
  if (!address) return util::fail(address.error());
  return util::Json(StartScan(app, app.snapshot().cfg.Network, *std::move(address)));
}

MethodResult ScanStatus(App& app, std::string_view) { return util::Json(CopyScanState(app)); }

MethodResult ScanCancel(App& app, std::string_view) {
  CancelScan(app);
  return util::Json(true);
}

}  // namespace qel::bridge::methods
