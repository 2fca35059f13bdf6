// The large working table of scrypt, mapped on its own (platform/memory.h): in 2 MiB pages where
// the system offers them (scrypt reads it back in random order, and with 4 KiB pages nearly
// every read misses the address-translation cache), kept out of core dumps, and wiped before it
// is unmapped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/error.h"

namespace qel::wallet {

class ScryptTable {
 public:
  // A zero-filled table of the given size, or "scrypt: not enough memory".
  static util::Result<ScryptTable> Allocate(std::size_t bytes);

  ScryptTable(ScryptTable&& other) noexcept;
  ScryptTable& operator=(ScryptTable&& other) noexcept;
  ScryptTable(const ScryptTable&) = delete;
  ScryptTable& operator=(const ScryptTable&) = delete;
  ~ScryptTable();

  std::uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }

 private:
  ScryptTable(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  void Release();

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace qel::wallet
