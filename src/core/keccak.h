// Keccak-256 in its pre-standard form (domain byte 0x01), as used for addresses, signing
// hashes, transaction ids and key-file check values. Not SHA3-256 (domain byte 0x06).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace qel::core {

using Hash32 = std::array<std::uint8_t, 32>;

// Incremental hasher: Update any number of times, then Finalize once.
class Keccak256Hasher {
 public:
  Keccak256Hasher();
  void Update(std::span<const std::uint8_t> data);
  Hash32 Finalize();

 private:
  std::uint64_t state_[25];
  std::uint8_t buffer_[136];
  std::size_t buffered_ = 0;
};

// The digest of the pieces as if concatenated.
Hash32 Keccak256(std::initializer_list<std::span<const std::uint8_t>> pieces);
Hash32 Keccak256(std::span<const std::uint8_t> data);

}  // namespace qel::core
