#include "winwallet/history_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "util/files.h"
#include "util/json_file.h"
#include "winwallet/config.h"
#include "winwallet/record_reader.h"

namespace qel::winwallet {
namespace {

// A busy miner's cache holds a row per block it found; allow far more than the default cap.
constexpr std::size_t kMaxCacheBytes = std::size_t{1} << 30;

// A large cache is mostly rows. Decoding each row as soon as the parser has finished it, and
// leaving it out of the document, keeps one row's JSON in memory instead of all of them (the
// whole document takes several times the file's size). Rows are kept for every top-level
// member whose name could be "entries" in any letter case; the member the record reader would
// pick is chosen once the document is complete.
class RowCollector {
 public:
  struct Rows {
    std::vector<Entry> entries;
    bool bad = false;
  };

  bool operator()(int depth, util::Json::parse_event_t event, util::Json& parsed) {
    using E = util::Json::parse_event_t;
    if (depth == 1 && event == E::key) {
      key_ = parsed.get<std::string>();
      current_ = nullptr;
      if (util::SameKey(key_, "entries")) rows_[key_] = Rows{};  // a repeated key replaces the earlier value
      return true;
    }
    if (depth == 1 && event == E::array_start && util::SameKey(key_, "entries")) {
      current_ = &rows_[key_];
      return true;
    }
    if (depth == 1 && event == E::array_end) current_ = nullptr;
    if (current_ == nullptr || depth != 2) return true;
    // One element of the list is complete: an object, a list or a plain value.
    if (event == E::object_end || event == E::array_end || event == E::value) {
      if (!current_->bad) {
        Entry e;
        if (from_json(parsed, e)) current_->entries.push_back(std::move(e));
        else current_->bad = true;
      }
      return false;
    }
    return true;
  }

  // The rows of the member the record reader reads for "entries" in the finished document.
  Rows* rowsFor(const util::Json& document) {
    if (!document.is_object()) return nullptr;
    const util::Json* chosen = util::FindKey(document, "entries");
    if (chosen == nullptr) return nullptr;
    for (auto it = document.begin(); it != document.end(); ++it) {
      if (&it.value() == chosen) {
        auto found = rows_.find(it.key());
        return found == rows_.end() ? nullptr : &found->second;
      }
    }
    return nullptr;
  }

 private:
  std::string key_;
  Rows* current_ = nullptr;
  std::map<std::string, Rows> rows_;
};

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
  // nlohmann copies the callback, so the collector is shared through a pointer.
  auto collector = std::make_shared<RowCollector>();
  auto json = util::ParseJSONFile(path, kMaxCacheBytes, [collector](int depth, util::Json::parse_event_t event,
                                                                    util::Json& parsed) {
    return (*collector)(depth, event, parsed);
  });
  if (!json) return std::nullopt;
  historyCache cache;
  // The rows were taken out while parsing; the rest of the record is read as usual, and an
  // "entries" list that is now empty decodes to no rows.
  if (!from_json(*json, cache)) return std::nullopt;
  if (const util::Json* rows = util::FindKey(*json, "entries"); rows != nullptr && rows->is_array()) {
    RowCollector::Rows* kept = collector->rowsFor(*json);
    if (kept == nullptr || kept->bad) return std::nullopt;
    cache.Entries = std::move(kept->entries);
  }
  return cache;
}

util::Status saveCache(const std::filesystem::path& path, const historyCache& cache) {
  if (auto made = util::MakeDirs(path.parent_path(), 0700); !made) return made;
  // Written a row at a time: a document of every row would take several times the file's size.
  // "entries" is the record's last member, so the text is the record without it, then the rows.
  const historyCache head{cache.Version,   cache.Network,  cache.Address, cache.Genesis,
                          cache.Final,     cache.FinalHash, cache.HasFinal, {}};
  util::Json j = head;
  j.erase("entries");
  std::string text = util::DumpJSON(j, {.indent = -1, .escape_html = false});
  text.pop_back();  // the closing brace
  if (cache.Entries.empty()) {
    text += ",\"entries\":null}";
  } else {
    text += ",\"entries\":[";
    bool first = true;
    for (const Entry& e : cache.Entries) {
      if (!first) text += ',';
      first = false;
      text += util::DumpJSON(util::Json(e), {.indent = -1, .escape_html = false});
    }
    text += "]}";
  }
  return util::WriteFileAtomic(path, text, {.mode = 0600});
}

}  // namespace qel::winwallet

namespace qel::winwallet {

cacheHead headOf(const historyCache& c) {
  return cacheHead{c.Version, c.Network, c.Address, c.Genesis, c.Final, c.FinalHash, c.HasFinal};
}

std::optional<cacheHead> loadCacheHead(const std::filesystem::path& path) {
  // Each row is checked as loadCache would decode it and dropped at once: the rows cost no memory.
  auto bad_row = std::make_shared<bool>(false);
  auto json = util::ParseJSONFile(path, kMaxCacheBytes,
                                  [bad_row](int depth, util::Json::parse_event_t event, util::Json& parsed) {
                                    using E = util::Json::parse_event_t;
                                    if (depth != 2 || (event != E::object_end && event != E::array_end &&
                                                       event != E::value)) {
                                      return true;
                                    }
                                    Entry row;
                                    if (!from_json(parsed, row)) *bad_row = true;
                                    return false;
                                  });
  if (!json || *bad_row) return std::nullopt;
  historyCache cache;
  if (!from_json(*json, cache)) return std::nullopt;
  return headOf(cache);
}

util::Status saveScannedCache(const std::filesystem::path& path, const historyCache& cache,
                              const std::optional<cacheHead>& seen) {
  if (auto made = util::MakeDirs(path.parent_path(), 0700); !made) return made;
  auto lock = util::LockFile(path);
  if (!lock) return util::fail(lock.error());
  if (const std::optional<cacheHead> now = loadCacheHead(path); now && now != seen) {
    const bool same_chain = now->Version == cache.Version && now->Network == cache.Network &&
                            SameAddress(now->Address, cache.Address) && now->Genesis == cache.Genesis;
    if (same_chain && now->HasFinal && (!cache.HasFinal || now->Final > cache.Final)) return {};
  }
  return saveCache(path, cache);
}

}  // namespace qel::winwallet
