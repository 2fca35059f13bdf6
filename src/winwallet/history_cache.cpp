#include "winwallet/history_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "util/files.h"
#include "util/quote.h"
#include "winwallet/config.h"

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
  if (!j.is_object()) return util::fail("a history cache should be an object");
  auto find = [&](std::string_view key) -> const util::Json* {
    const util::Json* m = util::FindKey(j, key);
    return (m == nullptr || m->is_null()) ? nullptr : m;
  };
  auto bad = [](std::string_view key) { return util::fail(fmt::format("{} has the wrong type", util::Quoted(key))); };
  if (const util::Json* m = find("version")) {
    if (!m->is_number_integer() || m->get<std::int64_t>() < std::numeric_limits<int>::min() ||
        m->get<std::int64_t>() > std::numeric_limits<int>::max()) {
      return bad("version");
    }
    v.Version = m->get<int>();
  }
  for (auto [key, out] : {std::pair<std::string_view, std::string*>{"network", &v.Network},
                          {"address", &v.Address},
                          {"genesis", &v.Genesis},
                          {"final_hash", &v.FinalHash}}) {
    if (const util::Json* m = find(key)) {
      if (!m->is_string()) return bad(key);
      *out = m->get<std::string>();
    }
  }
  if (const util::Json* m = find("final")) {
    if (!m->is_number_unsigned()) return bad("final");
    v.Final = m->get<std::uint64_t>();
  }
  if (const util::Json* m = find("has_final")) {
    if (!m->is_boolean()) return bad("has_final");
    v.HasFinal = m->get<bool>();
  }
  v.Entries.clear();
  if (const util::Json* m = find("entries")) {
    if (!m->is_array()) return bad("entries");
    v.Entries.reserve(m->size());
    for (const util::Json& row : *m) {
      Entry e;
      if (auto decoded = from_json(row, e); !decoded) return decoded;
      v.Entries.push_back(std::move(e));
    }
  }
  return {};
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
