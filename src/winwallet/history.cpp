#include "winwallet/history.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>
#include <map>
#include <vector>

#include "winwallet/history_cache.h"
#include "winwallet/node_methods.h"

namespace qel::winwallet {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

historyCache freshCache(std::string_view network, const std::string& address, const std::string& genesis) {
  historyCache c;
  c.Version = kHistoryCacheVersion;
  c.Network = std::string(network);
  c.Address = address;
  c.Genesis = genesis;
  return c;
}

bool isFinal(std::uint64_t height, std::uint64_t tip) {
  return static_cast<std::int64_t>(height) <= static_cast<std::int64_t>(tip) - kFinalDepth;
}

// Heights start..tip, handed out one at a time to whichever worker asks next, so each worker has
// at most one block in flight. Stops handing out once the scan has ended.
class HeightFeed {
 public:
  HeightFeed(std::uint64_t start, std::uint64_t tip, const util::Context& scan)
      : next_(start), tip_(tip), empty_(start > tip), scan_(scan) {}

  std::optional<std::uint64_t> take() {
    std::lock_guard lock(mu_);
    if (empty_ || scan_.Done()) return std::nullopt;
    std::uint64_t h = next_;
    if (h == tip_) empty_ = true;
    else ++next_;
    return h;
  }

 private:
  std::mutex mu_;
  std::uint64_t next_;
  const std::uint64_t tip_;
  bool empty_;
  const util::Context& scan_;
};

// What the workers found, under one lock. Heights go out in ascending order with at most eight in
// flight, so the fetched heights are a contiguous run from the start (up to `contiguous`) plus a
// few finished early; only those few keep their hash until the run reaches them. Rows are kept
// only for blocks that have some, so memory follows the address's activity, not the chain.
struct ScanTables {
  std::mutex mu;
  std::map<std::uint64_t, std::vector<Entry>> rows;  // blocks with rows for the address
  std::uint64_t contiguous = 0;                      // every height in [start, contiguous) was fetched
  std::map<std::uint64_t, std::string> ahead;        // fetched heights >= contiguous, with their hashes
  std::optional<std::pair<std::uint64_t, std::string>> last_final;  // highest final height of the run
  std::uint64_t fetched = 0;
  std::optional<util::Error> first_error;

  void record(std::uint64_t height, std::string hash, std::uint64_t tip) {
    ahead.emplace(height, std::move(hash));
    while (!ahead.empty() && ahead.begin()->first == contiguous) {
      auto first = ahead.begin();
      if (isFinal(contiguous, tip)) last_final.emplace(contiguous, std::move(first->second));
      ahead.erase(first);
      ++contiguous;
    }
  }
};

// One block with its retries: up to kBlockAttempts tries, waiting 200, 400, 600 ms after each
// failure; an ended scan stops at once.
util::Result<RPCBlock> fetchBlock(Client& client, const util::Context& scan, std::uint64_t height) {
  util::Result<RPCBlock> block = util::fail("no attempt was made");
  for (int attempt = 1; attempt <= kBlockAttempts; ++attempt) {
    block = GetBlock(client, scan, height);
    if (block || scan.Done()) break;
    if (!scan.SleepFor(kRetryStep * attempt)) break;
  }
  return block;
}

void worker(Client& client, const util::Context& scan, HeightFeed& feed, ScanTables& t, const std::string& address,
            std::uint64_t tip, std::uint64_t total, const Progress& progress) {
  while (auto height = feed.take()) {
    auto block = fetchBlock(client, scan, *height);
    std::lock_guard lock(t.mu);
    if (!block) {
      if (!t.first_error) {
        t.first_error = block.error().wrap(fmt::format("block {}: {}", *height, block.error().message()));
      }
      scan.Cancel();
      continue;
    }
    if (auto rows = entriesFromBlock(*block, address); !rows.empty()) t.rows.emplace(*height, std::move(rows));
    t.record(*height, std::move(block->Hash), tip);
    ++t.fetched;
    if (progress && (t.fetched % 25 == 0 || t.fetched == total)) progress(t.fetched, total);
  }
}

}  // namespace

HistoryResult FullHistory(const util::Context& ctx, Client& client, std::string_view network,
                          std::string_view address_in, const Progress& progress) {
  const std::string address = lower(address_in);

  Info info;
  if (auto checked = CheckNetwork(client, ctx, network, &info); !checked) return {std::nullopt, checked.error()};
  if (auto plausible = CheckHeight(info.Height, network); !plausible) return {std::nullopt, plausible.error()};
  const std::uint64_t tip = info.Height;

  auto genesis = GetBlock(client, ctx, 0);
  if (!genesis) return {std::nullopt, genesis.error()};

  const auto path = cachePath(network, address);
  std::optional<historyCache> loaded = loadCache(path);
  // What this scan read, so that its save can tell whether another scan wrote the file meanwhile.
  const std::optional<cacheHead> seen = loaded ? std::optional(headOf(*loaded)) : std::nullopt;
  historyCache cache = loaded ? std::move(*loaded) : historyCache{};
  if (cache.Version != kHistoryCacheVersion || cache.Genesis != genesis->Hash || cache.Network != network ||
      !SameAddress(cache.Address, address)) {
    cache = freshCache(network, address, genesis->Hash);
  }

  // The chain may have been reorganised below the cached final block since the last scan.
  if (cache.HasFinal) {
    auto again = GetBlock(client, ctx, cache.Final);
    if (!again || again->Hash != cache.FinalHash) {
      if (auto err = ctx.Err()) return {std::nullopt, *err};
      cache = freshCache(network, address, genesis->Hash);
    }
  }

  std::uint64_t start = cache.HasFinal ? cache.Final + 1 : 0;
  if (start > tip + 1) {  // the node is behind the cache
    cache = freshCache(network, address, genesis->Hash);
    start = 0;
  }
  const std::uint64_t total = start <= tip ? tip - start + 1 : 0;

  util::Context scan = ctx.WithCancel();
  ScanTables tables;
  tables.contiguous = start;
  {
    HeightFeed feed(start, tip, scan);
    std::vector<std::jthread> workers;
    workers.reserve(kScanWorkers);
    for (int i = 0; i < kScanWorkers; ++i) {
      workers.emplace_back([&] { worker(client, scan, feed, tables, address, tip, total, progress); });
    }
  }  // joins every worker before the tables are read

  // Only the contiguous run from the start counts; the cache never moves past a missing block.
  std::vector<Entry> recent;
  const bool complete = tables.contiguous > tip;
  for (auto& [height, rows] : tables.rows) {
    if (height >= tables.contiguous) break;
    auto& into = isFinal(height, tip) ? cache.Entries : recent;
    into.insert(into.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }
  if (tables.last_final) {
    cache.Final = tables.last_final->first;
    cache.FinalHash = std::move(tables.last_final->second);
    cache.HasFinal = true;
  }

  // A cache that cannot be written only costs the next scan some blocks.
  (void)saveScannedCache(path, cache, seen);

  Activity activity;
  activity.Address = address;
  activity.Network = std::string(network);
  activity.Tip = tip;
  activity.From = 0;
  activity.Complete = complete;
  activity.ScannedAt = UnixNow();
  activity.Entries = std::move(cache.Entries);  // saved above; not needed any more
  activity.Entries.insert(activity.Entries.end(), std::make_move_iterator(recent.begin()),
                          std::make_move_iterator(recent.end()));
  addPending(ctx, client, address, activity);
  sortEntries(activity.Entries);

  scan.Cancel();
  if (complete) return {std::move(activity), std::nullopt};
  if (tables.first_error) return {std::move(activity), tables.first_error};
  if (auto err = ctx.Err()) return {std::move(activity), *err};
  return {std::move(activity), util::Error("scan stopped early")};
}

std::optional<Activity> CachedHistory(std::string_view network, std::string_view address) {
  auto cache = loadCache(cachePath(network, address));
  if (!cache || !cache->HasFinal) return std::nullopt;
  Activity a;
  a.Address = std::string(address);
  a.Network = std::string(network);
  a.Tip = cache->Final;
  a.Entries = std::move(cache->Entries);
  sortEntries(a.Entries);
  return a;
}

}  // namespace qel::winwallet
