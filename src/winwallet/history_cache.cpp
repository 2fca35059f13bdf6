#include "winwallet/history_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "util/files.h"
#include "winwallet/config.h"
#include "winwallet/record_reader.h"

namespace qel::winwallet {
namespace {

// A busy miner's cache holds a row per block it found; allow far more than the default cap.
constexpr std::size_t kMaxCacheBytes = std::size_t{1} << 30;

}  // namespace

void to_json(util::Json& j, const historyCache& v) {
  j = util::Json{{"version", v.Version},   {"network", v.Network},     {"address", v.Address},
                 {"genesis", v.Genesis},   {"final", v.Final},         {"final_hash", v.FinalHash},
                 {"has_final", v.HasFinal}};
  if (v.Entries.empty()) {
    j["entries"] = nullptr;
  } else {
    util::Json& rows = j["entries"] = util::Json::array();
    for (const Entry& e : v.Entries) rows.push_back(e);
  }
}

util::Status from_json(const util::Json& j, historyCache& v) {
  RecordReader r(j);
  r.i32("version", v.Version)
      .text("network", v.Network)
      .text("address", v.Address)
      .text("genesis", v.Genesis)
      .u64("final", v.Final)
      .text("final_hash", v.FinalHash)
      .boolean("has_final", v.HasFinal);
  v.Entries.clear();
  if (const util::Json* rows = r.member("entries")) {
    if (!rows->is_array()) {
      r.bad("entries", "a list");
    } else {
      v.Entries.reserve(rows->size());
      for (const util::Json& row : *rows) {
        Entry e;
        if (auto decoded = from_json(row, e); !decoded) return decoded;
        v.Entries.push_back(std::move(e));
      }
    }
  }
  return r.done();
}

std::filesystem::path cachePath(std::string_view network, std::string_view address) {
  if (address.starts_with("0x")) address.remove_prefix(2);
  std::string name(address);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return DataDir() / "cache" / fmt::format("history-{}-{}.json", network, name);
}

std::optional<historyCache> loadCache(const std::filesystem::path& path) {
  auto text = util::ReadFile(path, kMaxCacheBytes);
  if (!text) return std::nullopt;
  auto json = util::ParseJSON(*text);
  if (!json) return std::nullopt;
  historyCache cache;
  if (!from_json(*json, cache)) return std::nullopt;
  return cache;
}

util::Status saveCache(const std::filesystem::path& path, const historyCache& cache) {
  if (auto made = util::MakeDirs(path.parent_path(), 0700); !made) return made;
  util::Json j = cache;
  return util::WriteFileAtomic(path, util::DumpJSON(j, {.indent = -1, .escape_html = false}), {.mode = 0600});
}

}  // namespace qel::winwallet
