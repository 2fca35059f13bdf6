#include "bridge/scan_job.h"

#include <mutex>
#include <thread>
#include <utility>

#include "bridge/reports.h"
#include "util/context.h"
#include "winwallet/history.h"

namespace qel::bridge {
namespace {

// One scan's task and its stop signal. Held only through the stop function stored in the App, so
// dropping that function (a new start, a wallet switch, the App's end) stops the task and waits
// for it; that must happen with scanMu released, since the task takes scanMu to report.
struct Job {
  util::Context ctx = util::Context::Background().WithCancel();
  std::jthread task;

  ~Job() {
    ctx.Cancel();
    if (task.joinable()) task.join();
  }
};

void runScan(App& app, const util::Context& ctx, const std::string& network, const std::string& address,
             const std::shared_ptr<ScanState>& record) {
  const std::shared_ptr<winwallet::Client> client = app.client();
  winwallet::HistoryResult found =
      winwallet::FullHistory(ctx, *client, network, address, [&](std::uint64_t done, std::uint64_t total) {
        std::lock_guard lock(app.scanMu);
        record->done = done;
        record->total = total;
      });
  // The page's form of the activity is built before the lock is taken: it can be large.
  std::shared_ptr<const util::Json> result;
  if (found.activity) result = std::make_shared<const util::Json>(util::Json(toOut(*found.activity)));
  std::lock_guard lock(app.scanMu);
  record->running = false;
  if (found.error) {
    record->error = found.error->is(util::ErrorKind::Cancelled) ? std::string(kScanStopped) : found.error->message();
  }
  record->result = std::move(result);
}

}  // namespace

void to_json(util::Json& j, const ScanState& s) {
  j = util::Json::object();
  j["running"] = s.running;
  j["done"] = s.done;
  j["total"] = s.total;
  if (!s.error.empty()) j["error"] = s.error;
  if (s.result) j["result"] = *s.result;
}

ScanState StartScan(App& app, std::string network, std::string address) {
  std::function<void()> previous;  // an ended job's stop function, dropped after the lock
  ScanState copy;
  {
    std::lock_guard lock(app.scanMu);
    if (app.scan && app.scan->running) return *app.scan;
    auto job = std::make_shared<Job>();
    auto record = std::make_shared<ScanState>();
    record->running = true;
    // The task starts only after the record is in place, so its first report finds it.
    job->task = std::jthread([&app, ctx = job->ctx, network = std::move(network), address = std::move(address),
                              record] { runScan(app, ctx, network, address, record); });
    previous = std::exchange(app.scanCancel, [job] { job->ctx.Cancel(); });
    app.scan = record;
    copy = *record;
  }
  return copy;
}

ScanState CopyScanState(App& app) {
  std::lock_guard lock(app.scanMu);
  if (!app.scan) return ScanState{};
  return *app.scan;
}

void CancelScan(App& app) {
  std::lock_guard lock(app.scanMu);
  if (app.scanCancel) app.scanCancel();
}

void ForgetScan(App& app) {
  std::function<void()> stop;
  {
    std::lock_guard lock(app.scanMu);
    stop = std::move(app.scanCancel);
    app.scanCancel = nullptr;
    app.scan.reset();
  }
  if (stop) stop();
  // Dropping the last reference to the job waits for its task, which needs scanMu: lock released.
}

}  // namespace qel::bridge
