// Bytes that hold a secret (a passphrase, a derived key, a private key's plaintext). The buffer
// is allocated once, never reallocated, and wiped when the object dies or wipe() is called. It
// lives in its own guarded pages, locked in memory where the system allows (never swapped out)
// and left out of core dumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace qel::util {

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size);  // zero-filled
  explicit SecretBytes(std::span<const std::uint8_t> bytes);
  static SecretBytes FromString(std::string_view text);

  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes();

  // An explicit copy, for the rare caller that must keep two.
  SecretBytes Clone() const;

  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<std::uint8_t> span() { return {data_.get(), size_}; }
  std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }

  // Overwrites the bytes with zeros and releases them; the object is then empty.
  void wipe();

  // Constant-time comparison of contents (lengths may differ; that is not secret).
  bool Equals(const SecretBytes& other) const;

 private:
  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t[], Free> data_;
  std::size_t size_ = 0;
};

// Marks the process as one whose memory must not be written to a core file or read by a
// debugger of the same user (for its whole life, as key agents do). False when the system
// refused.
bool KeepOutOfCoreDumps();

// Overwrites any buffer with zeros in a way the compiler cannot drop.
void Wipe(void* data, std::size_t size);
inline void Wipe(std::span<std::uint8_t> bytes) { Wipe(bytes.data(), bytes.size()); }

}  // namespace qel::util
