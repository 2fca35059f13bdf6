// scrypt's BlockMix: Salsa20/8 chained over the 2r 64-byte blocks of a 128r-byte block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::wallet::scrypt_mix {

// out = BlockMix(in XOR with), each 128*r bytes; with may be null (nothing XORed). out must not
// overlap in or with.
void BlockMix(const std::uint8_t* in, const std::uint8_t* with, std::uint8_t* out, std::size_t r);

// scrypt's Integerify: the first 64-bit little-endian word of the last 64-byte block of x,
// modulo n (a power of 2).
std::uint64_t Integerify(const std::uint8_t* x, std::size_t r, std::uint64_t n);

}  // namespace qel::wallet::scrypt_mix
