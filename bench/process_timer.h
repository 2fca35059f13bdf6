// Times whole runs of the qel-wallet binary (start to exit) for process benchmarks, and reports
// the median in milliseconds as the counter "median_ms".
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace qel::bench {

// Runs QEL_WALLET_BIN with the words once per iteration, standard output to /dev/null; a run that
// does not exit with status 0 stops the benchmark with an error.
inline void TimeWalletProcess(benchmark::State& state, std::vector<std::string> words) {
  std::string bin = QEL_WALLET_BIN;
  std::vector<char*> argv{bin.data()};
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start qel-wallet");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    ms.push_back(took.count() * 1000);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the command failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  if (!ms.empty()) {
    std::ranges::nth_element(ms, ms.begin() + static_cast<std::ptrdiff_t>(ms.size() / 2));
    state.counters["median_ms"] = ms[ms.size() / 2];
  }
}

}  // namespace qel::bench
