// BlockMix with its Salsa20/8 core written out. libsodium exports a Salsa20/8 core, but as a
// function of separate constant, key and input arrays, so each of an unlock's eight million calls
// first scattered the block into them, and one Salsa20/8 follows the other: only the latency of
// one core counts. Here the block stays in sixteen registers from its XOR to its store. Plain
// scalar code is the fastest form of that chain: SSE2 has no rotate, and even AVX-512's takes
// longer per round than the four independent scalar quarter-rounds (80 and 58 ns against 38 ns
// per core measured on the machine these figures come from).
#include "wallet/scrypt_block_mix.h"

#include <bit>
#include <cstring>

#include "util/secret.h"

namespace qel::wallet::scrypt_mix {
namespace {

constexpr std::size_t kBlock = 64;

std::uint32_t Load32(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
}

void Store32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 4);
  } else {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
  }
}

// Salsa20/8 of the sixteen words b, in place (the rounds' result plus their input).
inline void Salsa208(std::uint32_t* b) {
  std::uint32_t x0 = b[0], x1 = b[1], x2 = b[2], x3 = b[3], x4 = b[4], x5 = b[5], x6 = b[6], x7 = b[7];
  std::uint32_t x8 = b[8], x9 = b[9], x10 = b[10], x11 = b[11], x12 = b[12], x13 = b[13], x14 = b[14], x15 = b[15];
  for (int round = 0; round < 8; round += 2) {
    // Columns.
    x4 ^= std::rotl(x0 + x12, 7), x8 ^= std::rotl(x4 + x0, 9), x12 ^= std::rotl(x8 + x4, 13), x0 ^= std::rotl(x12 + x8, 18);
    x9 ^= std::rotl(x5 + x1, 7), x13 ^= std::rotl(x9 + x5, 9), x1 ^= std::rotl(x13 + x9, 13), x5 ^= std::rotl(x1 + x13, 18);
    x14 ^= std::rotl(x10 + x6, 7), x2 ^= std::rotl(x14 + x10, 9), x6 ^= std::rotl(x2 + x14, 13), x10 ^= std::rotl(x6 + x2, 18);
    x3 ^= std::rotl(x15 + x11, 7), x7 ^= std::rotl(x3 + x15, 9), x11 ^= std::rotl(x7 + x3, 13), x15 ^= std::rotl(x11 + x7, 18);
    // Rows.
    x1 ^= std::rotl(x0 + x3, 7), x2 ^= std::rotl(x1 + x0, 9), x3 ^= std::rotl(x2 + x1, 13), x0 ^= std::rotl(x3 + x2, 18);
    x6 ^= std::rotl(x5 + x4, 7), x7 ^= std::rotl(x6 + x5, 9), x4 ^= std::rotl(x7 + x6, 13), x5 ^= std::rotl(x4 + x7, 18);
    x11 ^= std::rotl(x10 + x9, 7), x8 ^= std::rotl(x11 + x10, 9), x9 ^= std::rotl(x8 + x11, 13), x10 ^= std::rotl(x9 + x8, 18);
    x12 ^= std::rotl(x15 + x14, 7), x13 ^= std::rotl(x12 + x15, 9), x14 ^= std::rotl(x13 + x12, 13), x15 ^= std::rotl(x14 + x13, 18);
  }
  b[0] += x0, b[1] += x1, b[2] += x2, b[3] += x3, b[4] += x4, b[5] += x5, b[6] += x6, b[7] += x7;
  b[8] += x8, b[9] += x9, b[10] += x10, b[11] += x11, b[12] += x12, b[13] += x13, b[14] += x14, b[15] += x15;
}

template <bool kWith>
void BlockMixWith(const std::uint8_t* in, const std::uint8_t* with, std::uint8_t* out, std::size_t r) {
  std::uint32_t x[16];
  const std::size_t last = (2 * r - 1) * kBlock;
  for (int w = 0; w < 16; ++w) {
    x[w] = Load32(in + last + 4 * w);
    if constexpr (kWith) x[w] ^= Load32(with + last + 4 * w);
  }
  for (std::size_t i = 0; i < 2 * r; ++i) {
    for (int w = 0; w < 16; ++w) {
      x[w] ^= Load32(in + i * kBlock + 4 * w);
      if constexpr (kWith) x[w] ^= Load32(with + i * kBlock + 4 * w);
    }
    Salsa208(x);
    std::uint8_t* to = out + (i / 2 + (i % 2) * r) * kBlock;
    for (int w = 0; w < 16; ++w) Store32(to + 4 * w, x[w]);
  }
  // The last result is in out; no copy of it stays on the stack.
  util::Wipe(x, sizeof x);
}

}  // namespace

void BlockMix(const std::uint8_t* in, const std::uint8_t* with, std::uint8_t* out, std::size_t r) {
  if (with != nullptr) {
    BlockMixWith<true>(in, with, out, r);
  } else {
    BlockMixWith<false>(in, nullptr, out, r);
  }
}

std::uint64_t Integerify(const std::uint8_t* x, std::size_t r, std::uint64_t n) {
  const std::uint8_t* last = x + (2 * r - 1) * kBlock;
  return (Load32(last) | static_cast<std::uint64_t>(Load32(last + 4)) << 32) & (n - 1);
}

}  // namespace qel::wallet::scrypt_mix
