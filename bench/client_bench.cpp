// The node client under load: one client shared by eight threads against the test node on
// loopback, and the test node building a long chain.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "testnode/testnode.h"
#include "winwallet/client.h"

namespace {

using namespace qel;

// 20,000 getinfo calls in all from eight threads sharing one client. Reports calls per second
// and the TCP connections the node accepted (kept-alive connections mean at most eight).
void BM_SharedClientGetinfo(benchmark::State& state) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 20000;
  testnode::TestNode node;
  if (!node.Start()) {
    state.SkipWithError("the test node did not start");
    return;
  }
  double connections = 0;
  for (auto _ : state) {
    node.ClearLog();
    auto client = winwallet::NewClient(node.URL());
    std::atomic<int> failures{0};
    {
      std::vector<std::jthread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
          for (int i = 0; i < kCalls / kThreads; ++i) {
            if (!client->Call(util::Context::Background(), "getinfo", nullptr)) failures++;
          }
        });
      }
    }
    if (failures > 0) state.SkipWithError("calls failed");
    connections = static_cast<double>(node.Connections());
  }
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(kCalls) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
  state.counters["tcp_connections"] = connections;
}
BENCHMARK(BM_SharedClientGetinfo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One caller, one call at a time: the latency of a round trip.
void BM_SequentialGetinfo(benchmark::State& state) {
  testnode::TestNode node;
  if (!node.Start()) {
    state.SkipWithError("the test node did not start");
    return;
  }
  auto client = winwallet::NewClient(node.RPCURL());
  for (auto _ : state) {
    if (!client->Call(util::Context::Background(), "getinfo", nullptr)) state.SkipWithError("call failed");
  }
  state.counters["tcp_connections"] = static_cast<double>(node.Connections());
}
BENCHMARK(BM_SequentialGetinfo)->Unit(benchmark::kMicrosecond)->UseRealTime();

// How long a call takes to return once its context is cancelled while the reply stalls.
void BM_CancelWhileStalled(benchmark::State& state) {
  testnode::TestNode node;
  if (!node.Start()) {
    state.SkipWithError("the test node did not start");
    return;
  }
  node.SetFault("getinfo", testnode::Fault::StallForever());
  auto client = winwallet::NewClient(node.RPCURL());
  for (auto _ : state) {
    auto ctx = util::Context::Background().WithCancel();
    std::chrono::steady_clock::time_point cancelled;
    std::jthread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      cancelled = std::chrono::steady_clock::now();
      ctx.Cancel();
    });
    auto st = client->Call(ctx, "getinfo", nullptr);
    auto returned = std::chrono::steady_clock::now();
    canceller.join();
    if (st || !st.error().is(util::ErrorKind::Cancelled)) state.SkipWithError("not a cancellation");
    state.SetIterationTime(std::chrono::duration<double>(returned - cancelled).count());
  }
}
BENCHMARK(BM_CancelWhileStalled)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// 100,000 blocks with the history pattern for one address.
void BM_BuildChain100k(benchmark::State& state) {
  for (auto _ : state) {
    testnode::TestNode node;
    benchmark::DoNotOptimize(node.BuildChain(100000, {.Miner = {}, .Watch = core::Address{{0xaa}}}));
  }
}
BENCHMARK(BM_BuildChain100k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
