// scrypt (RFC 7914) on a table of our own: PBKDF2-HMAC-SHA256 (one iteration) on libsodium's
// HMAC-SHA256, BlockMix from scrypt_block_mix, and ROMix here, so that the 128*r*N-byte table is
// mapped by ScryptTable (huge pages, no core dumps, wiped before release).
#include <sodium.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "util/secret.h"
#include "wallet/scrypt.h"
#include "wallet/scrypt_block_mix.h"
#include "wallet/scrypt_table.h"

namespace qel::wallet {
namespace {

// ROMix on one 128r-byte block b, with the table of n such blocks and two work blocks. False
// when the table's pages could not be had.
bool ROMix(std::uint8_t* b, ScryptTable& table, std::uint8_t* x, std::uint8_t* y, std::size_t r, std::uint64_t n) {
  const std::size_t len = 128 * r;
  std::uint8_t* v = table.data();
  // The table's pages arrive while the first loop runs; it checks for them a step at a time.
  constexpr std::size_t kStep = std::size_t{2} << 20;
  std::size_t ready = 0;
  const auto writable = [&](std::size_t end) {
    if (end <= ready) return true;
    ready = std::min(table.size(), std::max(end, ready + kStep));
    return table.Ready(ready);
  };
  if (!writable(len)) return false;
  std::memcpy(v, b, len);
  for (std::uint64_t i = 0; i + 1 < n; ++i) {
    if (!writable((i + 2) * len)) return false;
    scrypt_mix::BlockMix(v + i * len, nullptr, v + (i + 1) * len, r);
  }
  scrypt_mix::BlockMix(v + (n - 1) * len, nullptr, x, r);
  for (std::uint64_t i = 0; i < n; ++i) {
    scrypt_mix::BlockMix(x, v + scrypt_mix::Integerify(x, r, n) * len, y, r);
    std::swap(x, y);
  }
  std::memcpy(b, x, len);
  return true;
}

// PBKDF2-HMAC-SHA256 with one iteration (all scrypt asks for): block i of the output is
// HMAC(pass, salt || i as 4 big-endian bytes). The state after the key and the salt is kept and
// copied for each block.
bool Pbkdf2Sha256(std::span<const std::uint8_t> pass, std::span<const std::uint8_t> salt, std::span<std::uint8_t> out) {
  // libsodium declares its pointers never null, even for an empty passphrase or salt, whose
  // spans may have none.
  static const std::uint8_t kNothing = 0;
  crypto_auth_hmacsha256_state keyed;
  if (crypto_auth_hmacsha256_init(&keyed, pass.empty() ? &kNothing : pass.data(), pass.size()) != 0 ||
      crypto_auth_hmacsha256_update(&keyed, salt.empty() ? &kNothing : salt.data(), salt.size()) != 0) {
    return false;
  }
  std::uint8_t block[crypto_auth_hmacsha256_BYTES];
  bool ok = true;
  for (std::size_t done = 0, i = 1; ok && done < out.size(); ++i) {
    crypto_auth_hmacsha256_state state = keyed;
    const std::uint8_t counter[4] = {static_cast<std::uint8_t>(i >> 24), static_cast<std::uint8_t>(i >> 16),
                                     static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    ok = crypto_auth_hmacsha256_update(&state, counter, sizeof counter) == 0 &&
         crypto_auth_hmacsha256_final(&state, block) == 0;
    const std::size_t n = std::min(out.size() - done, sizeof block);
    if (ok) std::memcpy(out.data() + done, block, n);
    done += n;
    sodium_memzero(&state, sizeof state);
  }
  sodium_memzero(&keyed, sizeof keyed);
  sodium_memzero(block, sizeof block);
  return ok;
}

}  // namespace

util::Status Scrypt(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                    const ScryptParams& params, std::span<std::uint8_t> out) {
  const std::uint64_t n = params.n, r = params.r, p = params.p;
  if (n <= 1 || (n & (n - 1)) != 0) return util::fail("scrypt: N must be > 1 and a power of 2");
  if (r == 0 || p == 0 || r >= (std::uint64_t{1} << 30) || p >= (std::uint64_t{1} << 30) ||
      r * p >= (std::uint64_t{1} << 30) || 128 * r * p > INT_MAX ||
      n > SIZE_MAX / (128 * r) || passphrase.size() > INT_MAX || salt.size() > INT_MAX || out.size() > INT_MAX) {
    return util::fail("scrypt: parameters are too large");
  }
  const std::size_t len = 128 * r;
  auto table = ScryptTable::Allocate(static_cast<std::size_t>(n) * len);
  if (!table) return util::fail(table.error());
  util::SecretBytes b(len * p);
  util::SecretBytes work(2 * len);
  if (!Pbkdf2Sha256(passphrase, salt, b.span())) return util::fail("scrypt: the crypto library failed");
  for (std::uint64_t i = 0; i < p; ++i) {
    if (!ROMix(b.data() + i * len, *table, work.data(), work.data() + len, r, n)) {
      return util::fail("scrypt: not enough memory");
    }
  }
  if (!Pbkdf2Sha256(passphrase, b.span(), out)) return util::fail("scrypt: the crypto library failed");
  return {};
}

}  // namespace qel::wallet
