#include "wallet/scrypt.h"

#include <sodium.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace qel::wallet {
namespace {

std::atomic<std::uint64_t> g_runs{0};

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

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
  if (!SodiumReady()) return util::fail("scrypt: the crypto library could not be initialised");
  // libsodium reads the password through HMAC; never hand it a null pointer.
  static const std::uint8_t kEmpty = 0;
  const std::uint8_t* pass = passphrase.empty() ? &kEmpty : passphrase.data();
  const std::uint8_t* salt_ptr = salt.empty() ? &kEmpty : salt.data();
  util::SecretBytes dk(32);
  g_runs.fetch_add(1, std::memory_order_relaxed);
  if (crypto_pwhash_scryptsalsa208sha256_ll(pass, passphrase.size(), salt_ptr, salt.size(), params.n,
                                            static_cast<std::uint32_t>(params.r), static_cast<std::uint32_t>(params.p),
                                            dk.data(), dk.size()) != 0) {
    const int err = errno;
    return util::fail(fmt::format("scrypt: {}", err == ENOMEM ? "not enough memory" : std::strerror(err)));
  }
  return dk;
}

std::uint64_t ScryptRunsForTesting() { return g_runs.load(std::memory_order_relaxed); }

}  // namespace qel::wallet
