// qel-wallet address and qel-wallet balance as whole processes, the balance against the test node
// on 127.0.0.1. Neither unlocks the wallet, so both should take a few milliseconds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/private_key.h"
#include "testnode/testnode.h"
#include "wallet/keystore.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A data folder with a wallet holding coins on a running test node, and that node in the settings.
struct Setup {
  fs::path home;
  qel::testnode::TestNode node;

  Setup() {
    std::string tmpl = (fs::temp_directory_path() / "qel-bench-XXXXXX").string();
    home = ::mkdtemp(tmpl.data());
    auto key = qel::core::PrivateKeyFromHex("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
    auto ks = qel::wallet::EncryptWithCost(*key, qel::util::SecretBytes::FromString("bench passphrase"), {1024, 8, 1});
    std::ofstream(home / "wallet.json") << qel::wallet::EncodeKeystore(*ks);
    node.Fund(key->EthAddress(), 123456789);
    node.Start();
    std::ofstream(home / "wallet-config.json") << "{\"node\": \"" << node.RPCURL() << "\", \"network\": \"mainnet\"}";
    ::setenv("QEL_HOME", home.c_str(), 1);
  }
  ~Setup() {
    node.Stop();
    fs::remove_all(home);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void runCommand(benchmark::State& state, const char* word) {
  setup();
  char bin[] = QEL_WALLET_BIN;
  std::string w = word;
  char* argv[] = {bin, w.data(), nullptr};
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

void BM_AddressProcess(benchmark::State& state) { runCommand(state, "address"); }
void BM_BalanceProcess(benchmark::State& state) { runCommand(state, "balance"); }
BENCHMARK(BM_AddressProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_BalanceProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
