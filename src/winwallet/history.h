// The whole history of an address: every block of the chain read by eight workers, with the
// final part kept in a cache so that the next scan only reads what is new plus the last blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "util/context.h"
#include "util/error.h"
#include "winwallet/activity.h"
#include "winwallet/client.h"

namespace qel::winwallet {

// Blocks this far below the tip are final: their rows go into the cache.
inline constexpr std::int64_t kFinalDepth = 120;
// Workers reading blocks at the same time, each with one request in flight.
inline constexpr int kScanWorkers = 8;
// Attempts per block; after failed attempt n the worker waits n * kRetryStep.
inline constexpr int kBlockAttempts = 3;
inline constexpr std::chrono::milliseconds kRetryStep{200};

// Blocks fetched so far in this run, and blocks this run has to fetch. Runs on a worker while
// the scan's lock is held: keep it quick.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Both members may be set: a scan that did not reach the tip returns what it read (up to the
// first missing block) together with the reason.
struct HistoryResult {
  std::optional<Activity> activity;
  std::optional<util::Error> error;
};

// Scans the chain for the address. Cancelling ctx stops the scan; the cache is saved anyway.
HistoryResult FullHistory(const util::Context& ctx, Client& client, std::string_view network,
                          std::string_view address, const Progress& progress = {});

// The activity stored in the cache, without a node; none when there is no usable cache or it
// holds no final block yet.
std::optional<Activity> CachedHistory(std::string_view network, std::string_view address);

}  // namespace qel::winwallet
