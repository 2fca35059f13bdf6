// The bridge's two long operations against the test node on loopback:
// - send from the page (plan afresh, unlock, sign, broadcast) beside one Unlock of the same
//   standard-cost key file alone, in the same run: what the bridge adds to key stretching;
// - the background history scan on a 100,000-block chain beside the scan the command line runs
//   (FullHistory directly), and the same background scan while scanStatus is polled at
//   different rates: whether polling slows it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "bridge/app.h"
#include "testnode/testnode.h"
#include "wallet/keystore.h"
#include "wallet/scrypt.h"
#include "winwallet/config.h"
#include "winwallet/history.h"
#include "winwallet/wallet_files.h"

namespace {

using namespace qel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPass = "benchmark passphrase";
constexpr std::uint64_t kBlocks = 100000;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::ranges::nth_element(v, v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2));
  return v[v.size() / 2];
}

core::PrivateKey Key(char digit) { return *core::PrivateKeyFromHex(std::string(63, '0') + digit); }

util::Json Bytes(std::string_view text) {
  util::Json out = util::Json::array();
  for (unsigned char c : text) out.push_back(static_cast<int>(c));
  return out;
}

// A data folder of its own, removed at the end.
struct Home {
  fs::path path;
  Home() {
    path = fs::temp_directory_path() /
           ("qel-bridge-bench-" + std::to_string(::getpid()) + "-" + std::to_string(Clock::now().time_since_epoch().count()));
    fs::create_directories(path);
    ::setenv("QEL_HOME", path.c_str(), 1);
    ::unsetenv("QEL_NETWORK");
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A wallet, a funded test node and a bridge pointed at it. token_cost: the key file is
// encrypted at n = 1024, so an unlock costs next to nothing.
struct SendSetup {
  Home home;
  fs::path wallet = home.path / "wallet.json";
  testnode::TestNode node;
  std::unique_ptr<bridge::App> app;
  bool ready = false;

  explicit SendSetup(bool token_cost) {
    if (token_cost) wallet::SetEncryptCostForTesting({1024, 8, 1});
    const bool written = winwallet::CreateWallet(wallet, Key('1'), util::SecretBytes::FromString(kPass)).has_value();
    wallet::SetEncryptCostForTesting(wallet::kStandardScrypt);
    node.Fund(Key('1').EthAddress(), 1000 * 100000000ull);
    if (!written || !node.Start()) return;
    app = bridge::App::New({.node = node.RPCURL(), .key = std::nullopt});
    ready = true;
  }
  // One send of the page's kind; milliseconds, or a negative number when it failed.
  double send() {
    const util::Json req = {{"to", Key('2').EthAddress().String()}, {"amount", "0.01"}};
    const util::Json params = {{"req", req}, {"pass", Bytes(kPass)}};
    const auto t0 = Clock::now();
    const bridge::ApiReply r = app->handle(1, "send", params.dump());
    return r.ok ? ms(Clock::now() - t0) : -1;
  }
};

// Each iteration: one send through the bridge, then one Unlock of the same file alone, back to
// back, with the standard cost (n = 262144).
void BM_SendFromBridgeVersusUnlock(benchmark::State& state) {
  SendSetup s(false);
  if (!s.ready) return state.SkipWithError("setup failed");
  std::vector<double> send_ms, unlock_ms, added_ms;
  for (auto _ : state) {
    const double send = s.send();
    if (send < 0) return state.SkipWithError("send failed");
    const auto t0 = Clock::now();
    auto key = winwallet::Unlock(s.wallet, util::SecretBytes::FromString(kPass));
    const double unlock = ms(Clock::now() - t0);
    if (!key) return state.SkipWithError("unlock failed");
    state.SetIterationTime(send / 1000);
    send_ms.push_back(send);
    unlock_ms.push_back(unlock);
    added_ms.push_back(send - unlock);
  }
  state.counters["send_ms"] = median(send_ms);
  state.counters["unlock_ms"] = median(unlock_ms);
  state.counters["added_ms"] = median(added_ms);
}
BENCHMARK(BM_SendFromBridgeVersusUnlock)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

// The same send with a token-cost key file: everything the bridge does around the stretching
// (decoding, planning with five node requests, signing, broadcasting, the reply).
void BM_SendFromBridgeTokenCostKey(benchmark::State& state) {
  SendSetup s(true);
  if (!s.ready) return state.SkipWithError("setup failed");
  std::vector<double> send_ms;
  for (auto _ : state) {
    const double send = s.send();
    if (send < 0) return state.SkipWithError("send failed");
    state.SetIterationTime(send / 1000);
    send_ms.push_back(send);
  }
  state.counters["send_ms"] = median(send_ms);
}
BENCHMARK(BM_SendFromBridgeTokenCostKey)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(51);

// One 100,000-block chain shared by the scan benchmarks.
testnode::TestNode& ScanNode() {
  static testnode::TestNode* node = [] {
    auto* n = new testnode::TestNode();
    n->BuildChain(kBlocks, {.Miner = Key('9').EthAddress(), .Watch = Key('1').EthAddress()});
    if (!n->Start()) std::abort();
    return n;
  }();
  return *node;
}

// The scan as the command line's "history -all" runs it, from an empty cache.
double DirectScanSeconds() {
  fs::remove_all(winwallet::DataDir() / "cache");
  auto client = winwallet::NewClient(ScanNode().RPCURL());
  const auto t0 = Clock::now();
  auto r = winwallet::FullHistory(util::Context::Background(), *client, "mainnet", Key('1').EthAddress().String());
  if (r.error) return -1;
  return ms(Clock::now() - t0) / 1000;
}

// The same scan as a background job of the bridge, polled with scanStatus every poll_us
// microseconds (0: back to back) until it ends. Returns the seconds and the polls made.
std::pair<double, std::uint64_t> BridgeScanSeconds(bridge::App& app, int poll_us) {
  fs::remove_all(winwallet::DataDir() / "cache");
  const auto t0 = Clock::now();
  if (!app.handle(1, "scanStart", "").ok) return {-1, 0};
  std::uint64_t polls = 0;
  for (;;) {
    const bridge::ApiReply r = app.handle(2, "scanStatus", "");
    ++polls;
    if (!r.ok || !r.result) return {-1, polls};
    if (!(*r.result)["running"].get<bool>()) {
      if (r.result->contains("error")) return {-1, polls};
      break;
    }
    if (poll_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(poll_us));
  }
  return {ms(Clock::now() - t0) / 1000, polls};
}

// Direct scan and bridge scan alternate, three of each, so both see the same machine.
void BM_ScanBridgeVersusCommandLine(benchmark::State& state) {
  Home home;
  auto& node = ScanNode();
  if (!winwallet::CreateWallet(home.path / "wallet.json", Key('1'), util::SecretBytes::FromString(kPass))) {
    return state.SkipWithError("could not write the wallet");
  }
  auto app = bridge::App::New({.node = node.RPCURL(), .key = std::nullopt});
  std::vector<double> direct, through_bridge;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      const double d = DirectScanSeconds();
      // Polled every millisecond so that the end is seen at once; BM_ScanWhilePolling shows
      // that this rate does not slow the scan.
      const auto [b, polls] = BridgeScanSeconds(*app, 1000);
      if (d < 0 || b < 0) return state.SkipWithError("a scan failed");
      direct.push_back(d);
      through_bridge.push_back(b);
    }
  }
  const double blocks = kBlocks + 1;
  state.counters["cli_blocks_per_s"] = blocks / median(direct);
  state.counters["bridge_blocks_per_s"] = blocks / median(through_bridge);
  state.counters["bridge_vs_cli"] = median(direct) / median(through_bridge);
}
BENCHMARK(BM_ScanBridgeVersusCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The background scan while scanStatus is polled at a given interval (microseconds; 300 ms is
// the page's own rate; 0: back to back from one thread): blocks per second of the scan and polls per second answered.
void BM_ScanWhilePolling(benchmark::State& state) {
  Home home;
  auto& node = ScanNode();
  if (!winwallet::CreateWallet(home.path / "wallet.json", Key('1'), util::SecretBytes::FromString(kPass))) {
    return state.SkipWithError("could not write the wallet");
  }
  auto app = bridge::App::New({.node = node.RPCURL(), .key = std::nullopt});
  double seconds = 0, polls = 0;
  for (auto _ : state) {
    const auto [s, p] = BridgeScanSeconds(*app, static_cast<int>(state.range(0)));
    if (s < 0) return state.SkipWithError("the scan failed");
    seconds = s;
    polls = static_cast<double>(p);
  }
  state.counters["blocks_per_s"] = (kBlocks + 1) / seconds;
  state.counters["polls_per_s"] = polls / seconds;
}
BENCHMARK(BM_ScanWhilePolling)->Arg(300000)->Arg(10000)->Arg(1000)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
