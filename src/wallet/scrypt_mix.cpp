// scrypt (RFC 7914) on a table of our own: PBKDF2-HMAC-SHA256 (one iteration) on libsodium's
// HMAC-SHA256, the Salsa20/8 core from libsodium, and the BlockMix/ROMix steps here, so that the 128*r*N-byte table is mapped
// by ScryptTable (huge pages, no core dumps, wiped before release).
#include <sodium.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "util/secret.h"
#include "wallet/scrypt.h"
#include "wallet/scrypt_table.h"

namespace qel::wallet {
namespace {

constexpr std::size_t kBlock = 64;

void XorInto(std::uint8_t* dst, const std::uint8_t* src, std::size_t len) {
  for (std::size_t i = 0; i < len; i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, dst + i, 8);
    std::memcpy(&b, src + i, 8);
    a ^= b;
    std::memcpy(dst + i, &a, 8);
  }
}

// Salsa20/8 of one 64-byte block in place. libsodium's core takes the sixteen input words as
// constant (words 0, 5, 10, 15), key (1-4, 11-14) and input (6-9), and writes all sixteen words
// plus their input, which is scrypt's Salsa20/8.
void Salsa208(std::uint8_t* block) {
  std::uint8_t constant[16], key[32], input[16];
  std::memcpy(constant, block, 4);
  std::memcpy(key, block + 4, 16);
  std::memcpy(constant + 4, block + 20, 4);
  std::memcpy(input, block + 24, 16);
  std::memcpy(constant + 8, block + 40, 4);
  std::memcpy(key + 16, block + 44, 16);
  std::memcpy(constant + 12, block + 60, 4);
  crypto_core_salsa208(block, input, key, constant);
}

// BlockMix: out = the 2r Salsa20/8 chain over in, even-numbered results first, then the odd.
void BlockMix(const std::uint8_t* in, std::uint8_t* out, std::size_t r) {
  std::uint8_t x[kBlock];
  std::memcpy(x, in + (2 * r - 1) * kBlock, kBlock);
  for (std::size_t i = 0; i < 2 * r; ++i) {
    XorInto(x, in + i * kBlock, kBlock);
    Salsa208(x);
    std::memcpy(out + (i / 2 + (i % 2) * r) * kBlock, x, kBlock);
  }
  util::Wipe(x, sizeof x);
}

// The first eight bytes of the last 64-byte block, little-endian, modulo n (a power of 2).
std::uint64_t Integerify(const std::uint8_t* x, std::size_t r, std::uint64_t n) {
  const std::uint8_t* last = x + (2 * r - 1) * kBlock;
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | last[i];
  return v & (n - 1);
}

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
    BlockMix(v + i * len, v + (i + 1) * len, r);
  }
  BlockMix(v + (n - 1) * len, x, r);
  for (std::uint64_t i = 0; i < n; ++i) {
    XorInto(x, v + Integerify(x, r, n) * len, len);
    BlockMix(x, y, r);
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
