// Inputs at the wallet's size limits, each handled in a fresh process whose peak memory is
// reported: a node reply just under the 32 MiB cap, a key file at the 1 GiB scrypt ceiling (and
// one just past it, which is refused before anything is allocated), and a history cache of a
// million rows.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_folder.h"
#include "testnode/testnode.h"
#include "util/json.h"
#include "wallet/key_file.h"
#include "wallet/keystore.h"
#include "winwallet/client.h"
#include "winwallet/history.h"
#include "winwallet/history_cache.h"
#include "winwallet/node_methods.h"
#include "winwallet/wallet_files.h"

namespace {

using namespace qel;

constexpr const char* kPass = "benchmark passphrase";
constexpr const char* kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

const std::filesystem::path& ScratchDir() {
  static const std::filesystem::path dir = qel::bench::MakeTempFolder("qel-limits-");
  return dir;
}

// Runs this program again with one case in the environment; returns the child's peak memory in
// MiB, or a negative number when the case failed.
double PeakOfChild(const char* which, const std::string& arg) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("QEL_LIMITS_CASE", which, 1);
    ::setenv("QEL_LIMITS_ARG", arg.c_str(), 1);
    ::execl("/proc/self/exe", "limits_bench", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A "getrecent" reply of whole blocks, as large as fits under the reply cap.
std::string HugeRecentReply(std::size_t* blocks) {
  winwallet::RPCBlock block{std::string(64, 'a'), 1, 1700000000, std::string(64, 'b'),
                            {{"0x2c7536e3605d9c16a7a3d7b1898e529396a65c23", 5000000000}}, {}};
  for (int i = 0; i < 4; ++i) {
    block.Txs.push_back({std::string(64, 'c'), "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23",
                         "0x00000000000000000000000000000000000000ff", 150000000, 10000, 3});
  }
  util::Json one;
  to_json(one, block);
  const std::string item = util::DumpJSON(one, {.indent = -1});
  const std::string head = R"({"jsonrpc":"2.0","id":1,"result":[)", tail = "]}";
  std::string body = head;
  *blocks = 0;
  while (body.size() + item.size() + 1 + tail.size() < winwallet::kMaxReplyBytes) {
    if (*blocks) body += ',';
    body += item;
    ++*blocks;
  }
  return body + tail;
}

void BM_NodeReplyAtCap(benchmark::State& state) {
  testnode::TestNode node;
  if (!node.Start()) return state.SkipWithError("test node did not start");
  std::size_t blocks = 0;
  const std::string reply = HugeRecentReply(&blocks);
  node.SetFault("getrecent", testnode::Fault::Raw(reply));
  for (auto _ : state) {
    const double peak = PeakOfChild("reply", node.URL() + "/rpc " + std::to_string(blocks));
    if (peak < 0) state.SkipWithError("the reply was not decoded");
    state.counters["peak_MiB"] = peak;
  }
  state.counters["reply_MiB"] = static_cast<double>(reply.size()) / (1024.0 * 1024.0);
}

// A key file encrypted at the given scrypt cost (this process pays the cost once to make it).
std::string KeyFileWithCost(std::uint64_t n, std::uint64_t r) {
  auto key = core::PrivateKeyFromHex(kKeyHex).value();
  auto ks = wallet::EncryptWithCost(key, util::SecretBytes::FromString(kPass), {n, r, 1});
  if (!ks) std::abort();
  const auto path = ScratchDir() / ("n" + std::to_string(n) + "-r" + std::to_string(r) + ".json");
  std::filesystem::remove(path);
  if (!wallet::Save(path, *ks)) std::abort();
  return path.string();
}

void BM_KeyFileAtScryptCeiling(benchmark::State& state) {
  const std::string file = KeyFileWithCost(1u << 20, 8);  // 1 GiB table: admitted
  for (auto _ : state) {
    const double peak = PeakOfChild("unlock", file);
    if (peak < 0) state.SkipWithError("unlock failed");
    state.counters["peak_MiB"] = peak;
  }
}

void BM_KeyFilePastScryptCeiling(benchmark::State& state) {
  const auto path = ScratchDir() / "past.json";
  {
    // n = 2^21, r = 8 asks for 2 GiB: the relabelled file is refused before any allocation.
    auto key = core::PrivateKeyFromHex(kKeyHex).value();
    auto ks = wallet::EncryptWithCost(key, util::SecretBytes::FromString(kPass), {1024, 8, 1}).value();
    ks.Crypto.KDFParams["n"] = 1u << 21;
    std::filesystem::remove(path);
    if (!wallet::Save(path, ks)) std::abort();
  }
  for (auto _ : state) {
    const double peak = PeakOfChild("refuse", path.string());
    if (peak < 0) state.SkipWithError("the file was not refused");
    state.counters["peak_MiB"] = peak;
  }
}

constexpr std::size_t kCacheRows = 1000000;
constexpr const char* kAddress = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23";

void BM_HistoryCacheOfAMillionRows(benchmark::State& state) {
  const auto home = ScratchDir() / "home";
  ::setenv("QEL_HOME", home.c_str(), 1);
  winwallet::historyCache cache;
  cache.Version = winwallet::kHistoryCacheVersion;
  cache.Network = "mainnet";
  cache.Address = kAddress;
  cache.Genesis = std::string(64, 'a');
  cache.HasFinal = true;
  cache.Final = kCacheRows;
  cache.FinalHash = std::string(64, 'b');
  cache.Entries.reserve(kCacheRows);
  for (std::size_t i = 0; i < kCacheRows; ++i) {
    // A miner's cache: one reward row per block, the commonest row of a large cache.
    cache.Entries.push_back({"mined", i + 1, 1700000000 + static_cast<std::int64_t>(i), std::string(64, 'c'), "", "",
                             5000000000, 0, std::string(16, 'd'), 0, false});
  }
  const auto path = winwallet::cachePath("mainnet", kAddress);
  if (!winwallet::saveCache(path, cache)) return state.SkipWithError("could not write the cache");
  cache = {};
  for (auto _ : state) {
    const double peak = PeakOfChild("cache", home.string());
    if (peak < 0) state.SkipWithError("the cache was not read");
    state.counters["peak_MiB"] = peak;
  }
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
}

// The child side of each case; returns the exit status.
int RunCase(std::string_view which, const std::string& arg) {
  if (which == "reply") {
    const auto space = arg.find(' ');
    auto client = winwallet::NewClient(arg.substr(0, space));
    std::vector<winwallet::RPCBlock> blocks;
    auto ok = client->Call(util::Context::Background(), "getrecent", util::Json{{"count", 200}}, &blocks);
    return ok && blocks.size() == std::stoul(arg.substr(space + 1)) ? 0 : 1;
  }
  if (which == "unlock") return winwallet::Unlock(arg, util::SecretBytes::FromString(kPass)) ? 0 : 1;
  if (which == "refuse") {
    auto key = winwallet::Unlock(arg, util::SecretBytes::FromString(kPass));
    return !key && key.error().message().find("1 GiB") != std::string::npos ? 0 : 1;
  }
  if (which == "cache") {
    ::setenv("QEL_HOME", arg.c_str(), 1);
    auto activity = winwallet::CachedHistory("mainnet", kAddress);
    return activity && activity->Entries.size() == kCacheRows ? 0 : 1;
  }
  return 2;
}

}  // namespace

BENCHMARK(BM_NodeReplyAtCap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyFileAtScryptCeiling)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyFilePastScryptCeiling)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryCacheOfAMillionRows)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (const char* which = std::getenv("QEL_LIMITS_CASE")) {
    const char* arg = std::getenv("QEL_LIMITS_ARG");
    return RunCase(which, arg ? arg : "");
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
