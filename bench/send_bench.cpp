// Offline signing as a whole process (qel-wallet -nonce N sign ..., passphrase from
// QEL_PASSPHRASE) beside the raw scrypt derivation that its unlock performs. The difference is
// what the program adds around the key stretching: start-up, reading the key file, planning,
// signing, verifying and printing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "wallet/key_file.h"
#include "wallet/keystore.h"
#include "wallet/scrypt.h"

extern char** environ;

namespace {

using qel::util::SecretBytes;

constexpr const char* kPass = "benchmark passphrase";

double median(std::vector<double> v) {
  std::ranges::nth_element(v, v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2));
  return v[v.size() / 2];
}

// A data folder with one wallet of the given scrypt cost.
std::filesystem::path MakeHome(const qel::wallet::ScryptParams& cost) {
  const std::string tmpl = qel::bench::MakeTempFolder("qel-send-bench-").string();
  auto key = qel::core::PrivateKeyFromHex("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
  auto ks = qel::wallet::EncryptWithCost(key.value(), SecretBytes::FromString(kPass), cost);
  if (!ks || !qel::wallet::Save(std::filesystem::path(tmpl) / "wallet.json", *ks)) std::abort();
  return tmpl;
}

// The standard cost (n = 262144, r = 8, p = 1) and a token cost (n = 1024), made once.
const std::filesystem::path& Home(bool standard) {
  static const std::filesystem::path full = MakeHome(qel::wallet::kStandardScrypt);
  static const std::filesystem::path cheap = MakeHome({1024, 8, 1});
  return standard ? full : cheap;
}

// Runs qel-wallet -nonce 3 sign ... once in the home; returns its wall time, or a negative
// number when it could not run or failed.
double signProcessMs(const std::filesystem::path& home) {
  ::setenv("QEL_HOME", home.c_str(), 1);
  ::setenv("QEL_PASSPHRASE", kPass, 1);
  ::unsetenv("QEL_NETWORK");
  std::vector<std::string> words = {QEL_WALLET_BIN, "-nonce", "3", "sign", "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf",
                                    "0.5"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1;
}

// The derivation an unlock of the standard key file performs, timed on its own.
double rawScryptMs() {
  static const SecretBytes pass = SecretBytes::FromString(kPass);
  const std::array<std::uint8_t, 32> salt{};
  const auto start = std::chrono::steady_clock::now();
  auto derived = qel::wallet::DeriveKey(pass, salt, qel::wallet::kStandardScrypt);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  if (!derived) std::abort();
  return took.count();
}

// Each iteration times one raw derivation and one whole signing process back to back, so both
// see the same machine load; added_ms is the median of the per-pair differences.
void BM_OfflineSignProcess(benchmark::State& state) {
  std::vector<double> sign_ms, scrypt_ms, added_ms;
  for (auto _ : state) {
    const double scrypt = rawScryptMs();
    const double took = signProcessMs(Home(true));
    if (took < 0) {
      state.SkipWithError("qel-wallet sign failed");
      break;
    }
    state.SetIterationTime(took / 1000);
    sign_ms.push_back(took);
    scrypt_ms.push_back(scrypt);
    added_ms.push_back(took - scrypt);
  }
  if (!sign_ms.empty()) {
    state.counters["sign_ms"] = median(sign_ms);
    state.counters["scrypt_ms"] = median(scrypt_ms);
    state.counters["added_ms"] = median(added_ms);
  }
}
BENCHMARK(BM_OfflineSignProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(21);

// The same process with a key file of token cost: what the program spends around the stretching.
void BM_OfflineSignProcessCheapKey(benchmark::State& state) {
  std::vector<double> ms;
  for (auto _ : state) {
    const double took = signProcessMs(Home(false));
    if (took < 0) {
      state.SkipWithError("qel-wallet sign failed");
      break;
    }
    state.SetIterationTime(took / 1000);
    ms.push_back(took);
  }
  if (!ms.empty()) state.counters["median_ms"] = median(ms);
}
BENCHMARK(BM_OfflineSignProcessCheapKey)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(51);

}  // namespace

BENCHMARK_MAIN();
