// The history cache file, whatever it holds: read as the next scan and the cached view read it.
#include "fuzz_support.h"
#include "util/files.h"
#include "winwallet/history.h"
#include "winwallet/history_cache.h"

namespace {

constexpr const char* kAddress = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23";

qel::fuzz::Seeds MakeSeeds() {
  using namespace qel::winwallet;
  historyCache cache;
  cache.Version = kHistoryCacheVersion;
  cache.Network = "mainnet";
  cache.Address = kAddress;
  cache.Genesis = std::string(64, 'a');
  cache.Final = 3;
  cache.FinalHash = std::string(64, 'b');
  cache.HasFinal = true;
  cache.Entries = {{"mined", 1, 1700000000, std::string(64, 'c'), "", "", 5000000000, 0, "00ff", 0, false},
                   {"sent", 3, 1700000100, std::string(64, 'd'), std::string(64, 'e'),
                    "0x00000000000000000000000000000000000000ff", 150000000, 10000, "", 0, false}};
  qel::util::Json j = cache;
  std::string full = qel::util::DumpJSON(j, {.indent = -1, .escape_html = false});
  cache.Entries.clear();
  j = cache;
  return {full, qel::util::DumpJSON(j, {.indent = -1, .escape_html = false}),
          R"({"VERSION":1,"entries":[null,{"kind":7}],"final":-1})", "{}"};
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel;
  fuzz::UseScratchHome();
  const auto path = winwallet::cachePath("mainnet", kAddress);
  static const bool made = util::MakeDirs(path.parent_path()).has_value();
  fuzz::Check(made, "cache folder made");
  const std::string_view text = fuzz::AsText(data, size);
  fuzz::PutFile(path, text);
  auto cache = winwallet::loadCache(path);
  {
    // The file is read while it is parsed, rows taken out one at a time: it must accept and
    // decode exactly what decoding the whole document does.
    auto whole = util::ParseJSON(text);
    winwallet::historyCache reference;
    const bool accepted = whole && from_json(*whole, reference).has_value();
    fuzz::Check(accepted == cache.has_value(), "streamed and whole reads agree on acceptance");
    fuzz::Check(!cache || cache->Entries == reference.Entries, "streamed and whole reads agree on rows");
  }
  if (cache) {
    // A cache that was read writes back to a record that reads the same.
    util::Json j = *cache;
    auto again = util::ParseJSON(util::DumpJSON(j, {.indent = -1, .escape_html = false}));
    winwallet::historyCache reread;
    fuzz::Check(again && from_json(*again, reread) && reread.Entries == cache->Entries, "cache round trip");
  }
  if (auto activity = winwallet::CachedHistory("mainnet", kAddress)) {
    util::Json j = *activity;
    (void)util::DumpJSON(j);
  }
  return 0;
}
