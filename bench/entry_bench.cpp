// The whole process for the quickest command: start-up, flag parsing, dispatch, exit.
#include <benchmark/benchmark.h>

#include "process_timer.h"

namespace {

void BM_VersionProcess(benchmark::State& state) { qel::bench::TimeWalletProcess(state, {"version"}); }
BENCHMARK(BM_VersionProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
