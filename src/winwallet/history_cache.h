// The file that keeps what a full-chain scan found in blocks that can no longer change: one per
// network and address, in the data folder's "cache" folder, compact JSON.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "winwallet/activity.h"

namespace qel::winwallet {

inline constexpr int kHistoryCacheVersion = 1;

struct historyCache {
  int Version = 0;
  std::string Network;
  std::string Address;  // lower case with "0x"
  std::string Genesis;  // hash of block 0
  std::uint64_t Final = 0;  // last block whose rows are stored
  std::string FinalHash;
  bool HasFinal = false;
  std::vector<Entry> Entries;  // blocks 0..Final in ascending order; written as null when empty
};

void to_json(util::Json& j, const historyCache& v);
util::Status from_json(const util::Json& j, historyCache& v);

// DataDir()/"cache"/"history-<network>-<address>.json"; the address loses a leading "0x" and is
// lower-cased.
std::filesystem::path cachePath(std::string_view network, std::string_view address);

// The decoded file, or none when it is missing, unreadable or not a cache record.
std::optional<historyCache> loadCache(const std::filesystem::path& path);

// Creates the folder (0700) and replaces the file atomically and durably (0600).
util::Status saveCache(const std::filesystem::path& path, const historyCache& cache);

// Everything of a cache but its rows: enough to tell which state of which chain a file holds.
struct cacheHead {
  int Version = 0;
  std::string Network, Address, Genesis;
  std::uint64_t Final = 0;
  std::string FinalHash;
  bool HasFinal = false;
  bool operator==(const cacheHead&) const = default;
};
cacheHead headOf(const historyCache& cache);
// The head of the file (its rows are skipped while it is read), or none as loadCache gives none.
std::optional<cacheHead> loadCacheHead(const std::filesystem::path& path);

// Saves what a scan made of the cache it read as `seen` (none: there was no usable file). Two
// scans of one address (two wallets on one data folder, or the command line beside the window)
// must not undo each other: under the cache's lock, when the file is no longer what this scan
// read and now holds the same chain further along, it is kept; otherwise it is replaced.
util::Status saveScannedCache(const std::filesystem::path& path, const historyCache& cache,
                              const std::optional<cacheHead>& seen);

}  // namespace qel::winwallet
