/*
 * Computes Keccak-256 as a sponge: input is XORed into a 25-lane state in blocks of 136 bytes,
 * with a permutation after each block. Update keeps an incomplete block in the buffer between
 * calls, and Finalize pads and absorbs it, then reads the digest from the state. Finalize changes
 * the state and does not reset it, so a hasher serves one message.
 */
#include "core/keccak.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qel::core {
namespace {

constexpr std::size_t kRate = 136;  // bytes absorbed per permutation (capacity 512 bits)

constexpr std::uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// Rotation offset of lane x + 5y.
constexpr int kRho[25] = {0,  1,  62, 28, 27, 36, 44, 6,  55, 20, 3,  10, 43,
                          25, 39, 41, 45, 15, 21, 8,  18, 2,  61, 56, 14};

// Where lane x + 5y goes in the pi step: to (y, 2x + 3y).
constexpr int PiTarget(int i) { return (i / 5) + 5 * ((2 * (i % 5) + 3 * (i / 5)) % 5); }

// The mask covers n = 0, the offset of lane 0: a shift by 64 would be undefined, while (64 - 0) &
// 63 gives 0 and the result is v.
inline std::uint64_t Rotl(std::uint64_t v, int n) { return (v << n) | (v >> ((64 - n) & 63)); }

// Keccak-f[1600]. The loops have constant bounds and indices, so the compiler unrolls them
// and keeps the lanes in registers.
void Permute(std::uint64_t a[25]) {
  for (int round = 0; round < 24; ++round) {
    std::uint64_t c[5], d[5], b[25];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) d[x] = c[(x + 4) % 5] ^ Rotl(c[(x + 1) % 5], 1);
#pragma GCC unroll 25
    // Lane 1 (x = 1, y = 0), for example, is rotated by 1 and lands in b[10].
    for (int i = 0; i < 25; ++i) b[PiTarget(i)] = Rotl(a[i] ^ d[i % 5], kRho[i]);
#pragma GCC unroll 25
    // Reads from b and writes to a, since each lane needs its row neighbours unchanged. For i = 7,
    // x is 2 and row is 5, so b[8] and b[9] are used.
    for (int i = 0; i < 25; ++i) {
      const int x = i % 5, row = i - x;
      a[i] = b[i] ^ (~b[row + (x + 1) % 5] & b[row + (x + 2) % 5]);
    }
    a[0] ^= kRoundConstants[round];
  }
}

inline std::uint64_t LoadLE(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

void AbsorbBlock(std::uint64_t state[25], const std::uint8_t* block) {
  // Touches the first 17 lanes only; the other 8 are the capacity and change only through the
  // permutation.
  for (std::size_t i = 0; i < kRate / 8; ++i) state[i] ^= LoadLE(block + 8 * i);
  Permute(state);
}

}  // namespace

Keccak256Hasher::Keccak256Hasher() {
  std::memset(state_, 0, sizeof state_);
  std::memset(buffer_, 0, sizeof buffer_);
}

void Keccak256Hasher::Update(std::span<const std::uint8_t> data) {
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  if (buffered_ > 0) {
    // With 130 bytes buffered and 10 arriving, 6 complete the block and the last 4 start the next
    // one.
    std::size_t take = std::min(n, kRate - buffered_);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take, p += take, n -= take;
    if (buffered_ < kRate) return;
    AbsorbBlock(state_, buffer_);
    buffered_ = 0;
  }
  for (; n >= kRate; p += kRate, n -= kRate) AbsorbBlock(state_, p);
  if (n > 0) std::memcpy(buffer_, p, n);
  buffered_ = n;
}

Hash32 Keccak256Hasher::Finalize() {
  // Pre-standard Keccak padding: domain byte 0x01, final bit 0x80.
  std::memset(buffer_ + buffered_, 0, kRate - buffered_);
  // Update leaves buffered_ below 136, so there is room for this byte. At 135 both marks fall on
  // the same byte, and XOR joins them to 0x81.
  buffer_[buffered_] ^= 0x01;
  buffer_[kRate - 1] ^= 0x80;
  AbsorbBlock(state_, buffer_);
  Hash32 out;
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint64_t lane = state_[i];
    for (std::size_t k = 0; k < 8; ++k) out[8 * i + k] = static_cast<std::uint8_t>(lane >> (8 * k));
  }
  return out;
}

Hash32 Keccak256(std::initializer_list<std::span<const std::uint8_t>> pieces) {
  Keccak256Hasher h;
  for (auto piece : pieces) h.Update(piece);
  return h.Finalize();
}

Hash32 Keccak256(std::span<const std::uint8_t> data) {
  Keccak256Hasher h;
  h.Update(data);
  return h.Finalize();
}

}  // namespace qel::core
