// The full-chain history scan on a 100,000-block test chain on loopback, the address active in
// about one block in a hundred: eight workers against one, the rescan from the cache, and the
// wallet as a process of its own (peak memory, Ctrl+C in the middle of a scan).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testnode/testnode.h"
#include "winwallet/history.h"
#include "winwallet/node_methods.h"

extern char** environ;

namespace {

using namespace qel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kBlocks = 100000;
const std::string kWatch = "0xabcdefabcdefabcdefabcdefabcdefabcdefabcd";
const std::string kMiner = "0x5555555555555555555555555555555555555555";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A data folder of its own for each benchmark, removed at the end.
struct Home {
  fs::path path;
  Home() {
    path = fs::temp_directory_path() / ("qel-history-bench-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(Clock::now().time_since_epoch().count()));
    fs::create_directories(path);
    ::setenv("QEL_HOME", path.c_str(), 1);
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::unique_ptr<testnode::TestNode> startNode() {
  auto node = std::make_unique<testnode::TestNode>();
  node->BuildChain(kBlocks, {.Miner = *core::ParseAddress(kMiner), .Watch = *core::ParseAddress(kWatch)});
  if (!node->Start()) return nullptr;
  return node;
}

// Peak resident memory of this whole process (the in-process test node included), in MiB.
double processPeakMiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

std::size_t getblockCalls(const testnode::TestNode& node) { return node.RequestCount("getblock"); }

// First full scan with eight workers beside the same blocks read by one worker, in one run.
void BM_FullScanEightWorkersVersusOne(benchmark::State& state) {
  auto node = startNode();
  if (!node) return state.SkipWithError("the test node did not start");
  double eight_bps = 0, one_bps = 0;
  for (auto _ : state) {
    Home home;
    auto client = winwallet::NewClient(node->RPCURL());
    auto t0 = Clock::now();
    auto r = winwallet::FullHistory(util::Context::Background(), *client, "mainnet", kWatch);
    double eight = seconds(Clock::now() - t0);
    if (r.error || !r.activity->Complete) return state.SkipWithError("the scan failed");
    eight_bps = (kBlocks + 1) / eight;

    // The same blocks, one request at a time on one client.
    auto single = winwallet::NewClient(node->RPCURL());
    std::size_t rows = 0;
    t0 = Clock::now();
    for (std::uint64_t h = 0; h <= kBlocks; ++h) {
      auto b = winwallet::GetBlock(*single, util::Context::Background(), h);
      if (!b) return state.SkipWithError("a block failed");
      rows += winwallet::entriesFromBlock(*b, kWatch).size();
    }
    one_bps = (kBlocks + 1) / seconds(Clock::now() - t0);
    if (rows != r.activity->Entries.size()) return state.SkipWithError("the two scans disagree");
    state.counters["rows"] = static_cast<double>(rows);
  }
  state.counters["eight_workers_blocks_per_s"] = eight_bps;
  state.counters["one_worker_blocks_per_s"] = one_bps;
  state.counters["speedup"] = eight_bps / one_bps;
  state.counters["process_peak_MiB"] = processPeakMiB();
}
BENCHMARK(BM_FullScanEightWorkersVersusOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A rescan right after a full scan, with 10 new blocks: only the last 120 plus the new ones.
void BM_RescanFromCache(benchmark::State& state) {
  auto node = startNode();
  if (!node) return state.SkipWithError("the test node did not start");
  Home home;
  auto client = winwallet::NewClient(node->RPCURL());
  if (winwallet::FullHistory(util::Context::Background(), *client, "mainnet", kWatch).error) {
    return state.SkipWithError("the first scan failed");
  }
  double fetched = 0;
  for (auto _ : state) {
    state.PauseTiming();
    node->BuildChain(10, {.Miner = *core::ParseAddress(kMiner), .Watch = *core::ParseAddress(kWatch)});
    node->ClearLog();
    auto fresh = winwallet::NewClient(node->RPCURL());  // as a new run of the program would
    state.ResumeTiming();
    auto r = winwallet::FullHistory(util::Context::Background(), *fresh, "mainnet", kWatch);
    if (r.error) return state.SkipWithError("the rescan failed");
    fetched = static_cast<double>(getblockCalls(*node));
  }
  state.counters["getblock_calls"] = fetched;  // 130 scanned + block 0 + the cached final block
}
BENCHMARK(BM_RescanFromCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ---- The wallet as a process of its own, against the test node as a process of its own ----

struct Child {
  pid_t pid = -1;
};

Child spawn(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Child c;
  if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return c;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits for the child; returns the exit status and its peak resident memory in KiB.
std::pair<int, long> reap(pid_t pid) {
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return {status, usage.ru_maxrss};
}

// The qel-testnode executable lives beside the wallet's build output.
fs::path testnodeBin() { return fs::path(QEL_WALLET_BIN).parent_path().parent_path() / "tools/testnode/qel-testnode"; }

struct ExternalNode {
  Child child;
  std::string url;
  fs::path dir;
  explicit ExternalNode(const fs::path& folder) : dir(folder) {
    child = spawn({testnodeBin().string(), "--blocks", std::to_string(kBlocks), "--watch", kWatch, "--miner", kMiner},
                  dir / "node.out", dir / "node.err");
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
      std::string text = readAll(dir / "node.out");
      if (auto nl = text.find('\n'); nl != std::string::npos) {
        url = text.substr(0, nl);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~ExternalNode() {
    if (child.pid > 0) {
      ::kill(child.pid, SIGTERM);
      reap(child.pid);
    }
  }
};

// qel-wallet -all history as a user runs it: wall time and the wallet process's peak memory.
void BM_WalletProcessFullScan(benchmark::State& state) {
  Home home;
  ExternalNode node(home.path);
  if (node.url.empty()) return state.SkipWithError("qel-testnode did not start");
  double wall = 0, rss_mib = 0, rescan = 0;
  for (auto _ : state) {
    fs::remove_all(home.path / "cache");
    auto t0 = Clock::now();
    Child w = spawn({QEL_WALLET_BIN, "-node", node.url, "-all", "history", kWatch}, home.path / "w.out",
                    home.path / "w.err");
    auto [status, kib] = reap(w.pid);
    wall = seconds(Clock::now() - t0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("the wallet failed");
    rss_mib = static_cast<double>(kib) / 1024.0;
    t0 = Clock::now();
    Child again = spawn({QEL_WALLET_BIN, "-node", node.url, "-all", "history", kWatch}, home.path / "w.out",
                        home.path / "w.err");
    reap(again.pid);
    rescan = seconds(Clock::now() - t0);
  }
  state.counters["blocks_per_s"] = (kBlocks + 1) / wall;
  state.counters["wallet_peak_MiB"] = rss_mib;
  state.counters["rescan_process_s"] = rescan;
}
BENCHMARK(BM_WalletProcessFullScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Ctrl+C a third of the way into a scan: how long the process takes to end, and how many blocks
// the next scan still has to fetch (it resumes from the cache).
void BM_WalletProcessInterrupt(benchmark::State& state) {
  Home home;
  ExternalNode node(home.path);
  if (node.url.empty()) return state.SkipWithError("qel-testnode did not start");
  double exit_ms = 0, resumed_total = 0;
  for (auto _ : state) {
    // A whole scan first, timed, so that Ctrl+C comes a third of the way into the next one (into a
    // file the program notes its progress only every few seconds, so the log cannot tell).
    fs::remove_all(home.path / "cache");
    const auto whole_started = Clock::now();
    Child whole = spawn({QEL_WALLET_BIN, "-node", node.url, "-all", "history", kWatch}, home.path / "w.out",
                        home.path / "w.err");
    reap(whole.pid);
    const auto third = (Clock::now() - whole_started) / 3;
    fs::remove_all(home.path / "cache");
    Child w = spawn({QEL_WALLET_BIN, "-node", node.url, "-all", "history", kWatch}, home.path / "w.out",
                    home.path / "w.err");
    std::this_thread::sleep_for(third);
    ::kill(w.pid, SIGINT);
    auto t0 = Clock::now();
    reap(w.pid);
    exit_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (readAll(home.path / "w.err").find("Scan incomplete (block ") == std::string::npos) {
      return state.SkipWithError("the scan did not end with the cancellation");
    }
    Child again = spawn({QEL_WALLET_BIN, "-node", node.url, "-all", "history", kWatch}, home.path / "w.out",
                        home.path / "w2.err");
    reap(again.pid);
    std::string err = readAll(home.path / "w2.err");
    auto at = err.find("Scanning blocks: 25 / ");
    if (at != std::string::npos) resumed_total = std::stod(err.substr(at + 22));
  }
  state.counters["exit_after_ctrl_c_ms"] = exit_ms;
  state.counters["next_scan_blocks"] = resumed_total;
}
BENCHMARK(BM_WalletProcessInterrupt)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
