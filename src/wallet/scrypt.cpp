#include "wallet/scrypt.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "wallet/scrypt_table.h"

namespace qel::wallet {
namespace {

std::atomic<std::uint64_t> g_runs{0};

}  // namespace

util::Status CheckScryptParams(const ScryptParams& params) {
  const std::uint64_t n = params.n, r = params.r, p = params.p;
  if (n <= 1 || (n & (n - 1)) != 0) return util::fail("scrypt: N must be > 1 and a power of 2");
  constexpr std::uint64_t kMax56 = (std::uint64_t{1} << 56) - 1;
  if (r == 0 || p == 0 || r * p >= (std::uint64_t{1} << 30) || r > kMax56 / p ||
      r > (std::uint64_t{1} << 55) - 1 || n > kMax56 / r) {
    return util::fail("scrypt: parameters are too large");
  }
  // scrypt keeps a table of 128*r*n bytes and buffers of 128*r*p + 256*r bytes. With r*p < 2^30
  // and n <= 2^30 the division below cannot overflow; r is checked against it first.
  const std::uint64_t per_r = 128 * (n + p) + 256;
  if (r > kMaxScryptMemory / per_r) {
    const double mib = static_cast<double>(per_r) * static_cast<double>(r) / (1024.0 * 1024.0);
    return util::fail(fmt::format(
        "keystore: this key file needs {:.0f} MiB of memory to derive its key; the wallet allows at most 1 GiB",
        mib));
  }
  // n*r < 2^60 here (n <= 2^56/r), so the product is checked by division.
  if (p > kMaxScryptWork / (n * r)) {
    return util::fail(fmt::format(
        "keystore: this key file asks for too much work to derive its key (n*r*p above {})", kMaxScryptWork));
  }
  return {};
}

util::Result<util::SecretBytes> DeriveKey(const util::SecretBytes& passphrase, std::span<const std::uint8_t> salt,
                                          const ScryptParams& params) {
  if (auto ok = CheckScryptParams(params); !ok) return util::fail(ok.error());
  util::SecretBytes dk(32);
  g_runs.fetch_add(1, std::memory_order_relaxed);
  ScryptParams cost = params;
#ifdef QEL_FUZZ_CHEAP_KDF
  // Fuzzing builds only: the parameters were checked above as always, but the derivation runs
  // at a tiny cost so that every input reaches the checks after it.
  cost = {std::min<std::uint64_t>(cost.n, 16), 1, 1};
#endif
  if (auto ok = Scrypt(passphrase.span(), salt, cost, dk.span()); !ok) return util::fail(ok.error());
  return dk;
}

void PrepareToDerive(const ScryptParams& params) {
#ifdef QEL_FUZZ_CHEAP_KDF
  // Fuzzing builds derive at a tiny cost (see DeriveKey): nothing is worth preparing.
  static_cast<void>(params);
#else
  // The table of n blocks of 128*r bytes, as Scrypt asks for it; checked first, so n*r*128 fits.
  if (CheckScryptParams(params)) ScryptTable::Prepare(static_cast<std::size_t>(params.n * params.r * 128));
#endif
}

std::uint64_t ScryptRunsForTesting() { return g_runs.load(std::memory_order_relaxed); }

}  // namespace qel::wallet
