// Unlocking as a whole process (qel-wallet -y export on a key file of the standard cost, with
// QEL_PASSPHRASE) against a process that makes only the raw libsodium scrypt call with the same
// cost, run in alternating pairs so that both see the same machine load. Reports the medians of
// wall, user and system time of each, the median of the per-pair ratios, and the wallet's peak
// memory. The argument 0 runs both with transparent huge pages disabled for the process
// (prctl PR_SET_THP_DISABLE, inherited through exec), as on a system set to "never".
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"
#include "wallet/key_file.h"
#include "wallet/keystore.h"
#include "wallet/scrypt_table.h"

namespace {

constexpr const char* kPass = "benchmark passphrase";

double Median(std::vector<double> v) {
  std::ranges::nth_element(v, v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2));
  return v[v.size() / 2];
}

const std::filesystem::path& Home() {
  static const std::filesystem::path home = [] {
    const std::string tmpl = qel::bench::MakeTempFolder("qel-scrypt-bench-").string();
    auto key = qel::core::PrivateKeyFromHex("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
    auto ks = qel::wallet::Encrypt(key.value(), qel::util::SecretBytes::FromString(kPass));
    if (!ks || !qel::wallet::Save(std::filesystem::path(tmpl) / "wallet.json", *ks)) std::abort();
    return std::filesystem::path(tmpl);
  }();
  return home;
}

struct Run {
  double wall_ms = -1, user_ms = 0, sys_ms = 0, peak_mib = 0;
};

double Ms(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

// Runs the wallet, or this program as the raw libsodium call, with its output to /dev/null;
// wall_ms < 0 when it did not exit with 0.
Run Time(bool raw_sodium, bool huge_pages) {
  std::vector<std::string> argv = raw_sodium ? std::vector<std::string>{"/proc/self/exe"}
                                             : std::vector<std::string>{QEL_WALLET_BIN, "-y", "export"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (raw_sodium) ::setenv("QEL_BENCH_SODIUM_SCRYPT", "1", 1);
    if (!huge_pages && ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) ::_exit(126);
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) ::_exit(126);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  Run run;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) run.wall_ms = took.count();
  run.user_ms = Ms(usage.ru_utime);
  run.sys_ms = Ms(usage.ru_stime);
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
}

void BM_ExportVsLibsodium(benchmark::State& state) {
  const bool huge_pages = state.range(0) != 0;
  ::setenv("QEL_HOME", Home().c_str(), 1);
  ::setenv("QEL_PASSPHRASE", kPass, 1);
  std::vector<double> w_ms, w_user, w_sys, w_peak, s_ms, s_user, s_sys, ratio;
  bool wallet_first = true;
  for (auto _ : state) {
    // Alternate which of the pair goes first.
    Run w, s;
    if (wallet_first) w = Time(false, huge_pages);
    s = Time(true, huge_pages);
    if (!wallet_first) w = Time(false, huge_pages);
    wallet_first = !wallet_first;
    if (w.wall_ms < 0 || s.wall_ms < 0) {
      state.SkipWithError(w.wall_ms < 0 ? "qel-wallet export failed" : "the libsodium run failed");
      break;
    }
    state.SetIterationTime(w.wall_ms / 1000);
    w_ms.push_back(w.wall_ms);
    w_user.push_back(w.user_ms);
    w_sys.push_back(w.sys_ms);
    w_peak.push_back(w.peak_mib);
    s_ms.push_back(s.wall_ms);
    s_user.push_back(s.user_ms);
    s_sys.push_back(s.sys_ms);
    ratio.push_back(w.wall_ms / s.wall_ms);
  }
  if (w_ms.empty()) return;
  state.counters["wallet_ms"] = Median(w_ms);
  state.counters["wallet_user_ms"] = Median(w_user);
  state.counters["wallet_sys_ms"] = Median(w_sys);
  state.counters["wallet_peak_MiB"] = *std::ranges::max_element(w_peak);
  state.counters["sodium_ms"] = Median(s_ms);
  state.counters["sodium_user_ms"] = Median(s_user);
  state.counters["sodium_sys_ms"] = Median(s_sys);
  state.counters["ratio"] = Median(ratio);
  state.counters["ratio_max"] = *std::ranges::max_element(ratio);
}
BENCHMARK(BM_ExportVsLibsodium)->ArgName("huge_pages")->Arg(1)->Arg(0)->Iterations(9)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// Runs the wallet as a person does: the passphrase typed into its prompt `typing` after it
// started (stdin a pipe, no QEL_PASSPHRASE). Milliseconds from the line's end to the exit, or < 0
// when it did not exit with 0.
double TimeTyped(std::chrono::milliseconds typing) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::unsetenv("QEL_PASSPHRASE");
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) ::_exit(126);
    char* args[] = {const_cast<char*>(QEL_WALLET_BIN), const_cast<char*>("-y"), const_cast<char*>("export"), nullptr};
    ::execv(args[0], args);
    ::_exit(127);
  }
  ::close(fds[0]);
  std::this_thread::sleep_for(typing);
  const std::string line = std::string(kPass) + "\n";
  const auto start = std::chrono::steady_clock::now();
  const bool written = ::write(fds[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return written && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1;
}

// An unlock as a person makes it now and then: each run starts a few seconds after the last
// (long enough for the system to have taken the last run's memory back), once with the
// passphrase from QEL_PASSPHRASE (the whole process, as above) and once typed at the prompt
// 1.5 s after the start, timed from the typed line to the exit: scrypt's memory is made ready
// while the person types.
void BM_UnlockAfterTypedPassphrase(benchmark::State& state) {
  ::setenv("QEL_HOME", Home().c_str(), 1);
  ::setenv("QEL_PASSPHRASE", kPass, 1);
  std::vector<double> given, typed;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const Run w = Time(false, true);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double t = TimeTyped(std::chrono::milliseconds(1500));
    if (w.wall_ms < 0 || t < 0) {
      state.SkipWithError("qel-wallet export failed");
      break;
    }
    state.SetIterationTime(t / 1000);
    given.push_back(w.wall_ms);
    typed.push_back(t);
  }
  if (typed.empty()) return;
  state.counters["given_ms"] = Median(given);
  state.counters["given_max_ms"] = *std::ranges::max_element(given);
  state.counters["typed_ms"] = Median(typed);
  state.counters["typed_max_ms"] = *std::ranges::max_element(typed);
}
BENCHMARK(BM_UnlockAfterTypedPassphrase)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

// Two unlocks of the standard cost in one process that keeps its table, as the graphical wallet
// does: the first maps and fills a fresh table, the second, a few seconds later, reuses the wiped
// one. Wall and
// system time of each (the process's, so the page-supplying helper's time is counted).
void BM_SecondUnlockInOneProcess(benchmark::State& state) {
  auto key = qel::core::PrivateKeyFromHex("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
  auto ks = qel::wallet::Encrypt(key.value(), qel::util::SecretBytes::FromString(kPass));
  if (!ks) {
    state.SkipWithError("cannot make the benchmark's key");
    return;
  }
  const auto timed = [&](double& wall, double& sys) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    auto unlocked = qel::wallet::Decrypt(*ks, qel::util::SecretBytes::FromString(kPass));
    wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ::getrusage(RUSAGE_SELF, &after);
    sys = Ms(after.ru_stime) - Ms(before.ru_stime);
    return unlocked.has_value();
  };
  std::vector<double> first_ms, first_sys, second_ms, second_sys;
  for (auto _ : state) {
    qel::wallet::ScryptTable::KeepBetweenUses(std::chrono::milliseconds(0));  // nothing kept yet
    qel::wallet::ScryptTable::KeepBetweenUses(std::chrono::minutes(2));
    // Unlocks come seconds apart, not back to back: long enough for the system to have taken
    // freed memory back.
    double w1 = 0, s1 = 0, w2 = 0, s2 = 0;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const bool first = timed(w1, s1);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (!first || !timed(w2, s2)) {
      state.SkipWithError("unlock failed");
      break;
    }
    state.SetIterationTime((w1 + w2) / 1000);
    first_ms.push_back(w1);
    first_sys.push_back(s1);
    second_ms.push_back(w2);
    second_sys.push_back(s2);
  }
  qel::wallet::ScryptTable::KeepBetweenUses(std::chrono::milliseconds(0));
  if (first_ms.empty()) return;
  state.counters["first_ms"] = Median(first_ms);
  state.counters["first_sys_ms"] = Median(first_sys);
  state.counters["second_ms"] = Median(second_ms);
  state.counters["second_sys_ms"] = Median(second_sys);
}
BENCHMARK(BM_SecondUnlockInOneProcess)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

// The raw call, as the wallet made it before its own table: 32 bytes from the standard cost.
int SodiumScryptOnce() {
  if (sodium_init() < 0) return 1;
  std::array<std::uint8_t, 32> salt{}, out{};
  randombytes_buf(salt.data(), salt.size());
  const std::string pass = kPass;
  return crypto_pwhash_scryptsalsa208sha256_ll(reinterpret_cast<const std::uint8_t*>(pass.data()), pass.size(),
                                               salt.data(), salt.size(), 262144, 8, 1, out.data(),
                                               out.size()) == 0
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QEL_BENCH_SODIUM_SCRYPT") != nullptr) return SodiumScryptOnce();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
