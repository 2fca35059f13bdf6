// The background full-chain history scan: its record, which the page polls, and the job that
// fills it. The bridge keeps at most one job; a wallet switch stops and forgets it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/app.h"
#include "util/json.h"

namespace qel::bridge {

// What a scan that was stopped on purpose reports.
inline constexpr std::string_view kScanStopped =
    "stopped; what was scanned is saved and the next scan continues from there";

// The job's record; the live one is guarded by App::scanMu, replies carry copies.
struct ScanState {
  bool running = false;
  std::uint64_t done = 0;   // blocks fetched so far in this run
  std::uint64_t total = 0;  // blocks this run has to fetch; 0 until the first report
  std::string error;        // why the scan ended early; left out when empty
  // The activity found, in the page's form; set once when the scan returns, never changed
  // afterwards, so copies share it.
  std::shared_ptr<const util::Json> result;
};
void to_json(util::Json& j, const ScanState& s);

// Starts a scan of the address on the network, or joins the one that is running. Returns a copy
// of the job's record.
ScanState StartScan(App& app, std::string network, std::string address);
// A copy of the latest job's record, or an empty record when there is none.
ScanState CopyScanState(App& app);
// Asks the latest job to stop; it ends at its own pace with kScanStopped.
void CancelScan(App& app);
// Stops the latest job and forgets it (the state becomes "no job"). Returns once its task ended.
void ForgetScan(App& app);

}  // namespace qel::bridge
