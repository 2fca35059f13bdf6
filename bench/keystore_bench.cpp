// Unlocking a key file of the standard cost against raw libsodium scrypt with the same
// parameters, and the peak memory of one unlock.
#include <sodium.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_folder.h"
#include "util/files.h"
#include "wallet/key_file.h"
#include "wallet/keystore.h"
#include "winwallet/wallet_files.h"

namespace {

using qel::util::SecretBytes;

// Shared by the process that makes the key file and the child started again from this program, so
// both sides must use this one constant or the child's unlock fails.
constexpr const char* kPass = "benchmark passphrase";

// One standard key file (n = 262144, r = 8, p = 1), made once per process.
const std::filesystem::path& KeyFile() {
  // Built on the first call and reused after that, so the cost of the encryption is paid once,
  // outside the timed loops. The child gets the path through its environment and does not come
  // here.
  static const std::filesystem::path path = [] {
    const std::filesystem::path file = qel::bench::MakeTempFolder("qel-bench-") / "wallet.json";
    auto key = qel::core::PrivateKeyFromHex("4c0ab6625fdd4b97f9725e3f91fdaabefeb6d482746a4af40f53399132fc61c1");
    auto ks = qel::wallet::Encrypt(key.value(), SecretBytes::FromString(kPass));
    if (!ks || !qel::wallet::Save(file, *ks)) std::abort();
    return file;
  }();
  return path;
}

qel::wallet::Keystore LoadRecord() {
  auto text = qel::util::ReadFile(KeyFile());
  return qel::wallet::KeystoreFromJSON(qel::util::ParseJSON(text.value()).value()).value();
}

void BM_Decrypt(benchmark::State& state) {
  // Loaded before the loop, so reading and parsing the file are left out of the timing.
  const auto ks = LoadRecord();
  const SecretBytes pass = SecretBytes::FromString(kPass);
  for (auto _ : state) {
    auto key = qel::wallet::Decrypt(ks, pass);
    if (!key) state.SkipWithError("decrypt failed");
    benchmark::DoNotOptimize(key);
  }
}

void BM_RawScrypt(benchmark::State& state) {
  // Must come before randombytes_buf. A repeated call returns 1, so only a negative result is a
  // failure.
  if (sodium_init() < 0) state.SkipWithError("sodium_init failed");
  const auto ks = LoadRecord();
  std::array<std::uint8_t, 32> salt{};
  randombytes_buf(salt.data(), salt.size());
  std::array<std::uint8_t, 32> out{};
  const std::string pass = kPass;
  for (auto _ : state) {
    // These costs must stay equal to the key file's, or the comparison with BM_Decrypt means
    // nothing. The table takes 128 * r * n = 128 * 8 * 262144 bytes, which is 256 MiB.
    if (crypto_pwhash_scryptsalsa208sha256_ll(reinterpret_cast<const std::uint8_t*>(pass.data()), pass.size(),
                                              salt.data(), salt.size(), 262144, 8, 1, out.data(), out.size()) != 0) {
      state.SkipWithError("scrypt failed");
    }
    benchmark::DoNotOptimize(out);
  }
}

// Peak resident memory of a fresh process (this program run again) that does one full unlock:
// read, parse, decrypt, address check.
void BM_UnlockPeakMemory(benchmark::State& state) {
  const std::string file = KeyFile().string();
  for (auto _ : state) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("QEL_BENCH_UNLOCK_ONCE", file.c_str(), 1);
      ::execl("/proc/self/exe", "keystore_bench", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    // Catches both a failed exec (127) and a failed unlock (1).
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("unlock failed");
    // Linux gives ru_maxrss in KiB, so 262144 becomes 256 MiB.
    state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
  // This process's own high-water mark, which includes making the key file if that happened here.
  struct rusage self {};
  ::getrusage(RUSAGE_SELF, &self);
  state.counters["parent_peak_MiB"] = static_cast<double>(self.ru_maxrss) / 1024.0;
}

}  // namespace

// Registered first, so it runs before the in-process decryptions can enlarge the parent that it
// forks.
BENCHMARK(BM_UnlockPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decrypt)->Iterations(4)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawScrypt)->Iterations(4)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Checked before the benchmark library starts; otherwise the child would run the benchmarks and
  // fork again. The exit status is what the parent tests.
  if (const char* file = std::getenv("QEL_BENCH_UNLOCK_ONCE")) {
    return qel::winwallet::Unlock(file, SecretBytes::FromString(kPass)) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
