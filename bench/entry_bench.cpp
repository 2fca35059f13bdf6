// The whole process for the quickest command: start-up, flag parsing, dispatch, exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

extern char** environ;

namespace {

void BM_VersionProcess(benchmark::State& state) {
  char bin[] = QEL_WALLET_BIN;
  char word[] = "version";
  char* argv[] = {bin, word, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, bin, &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start qel-wallet");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    ms.push_back(took.count() * 1000);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("qel-wallet version failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  if (!ms.empty()) {
    std::ranges::nth_element(ms, ms.begin() + static_cast<std::ptrdiff_t>(ms.size() / 2));
    state.counters["median_ms"] = ms[ms.size() / 2];
  }
}
BENCHMARK(BM_VersionProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
