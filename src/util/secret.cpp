/*
 * Keeps secret bytes in libsodium's guarded allocations and zeroes them before they are released.
 * Both allocating constructors go through one allocator, which sets the library up first. Moves
 * hand the pages over and leave the source empty, while destruction, move assignment and wipe()
 * share one clearing path.
 */
#include "util/secret.h"

#include <sodium.h>

#include <cstring>
#include <new>
#include <utility>

#include "platform/memory.h"

namespace qel::util {

void Wipe(void* data, std::size_t size) {
  if (data != nullptr && size != 0) sodium_memzero(data, size);
}

namespace {

// Guarded, locked, not-dumped pages from libsodium; its set-up must run before the first.
std::uint8_t* AllocateLocked(std::size_t size) {
  // The static runs sodium_init once, even when threads arrive together; if it fails, each call
  // throws bad_alloc.
  static const bool ready = sodium_init() >= 0;
  void* p = ready ? sodium_malloc(size == 0 ? 1 : size) : nullptr;
  if (p == nullptr) throw std::bad_alloc();
  // sodium_malloc does not return zeroed memory, and the sized constructor promises zeros.
  std::memset(p, 0, size == 0 ? 1 : size);
  return static_cast<std::uint8_t*>(p);
}

}  // namespace

void SecretBytes::Free::operator()(std::uint8_t* p) const { sodium_free(p); }

bool KeepOutOfCoreDumps() { return platform::KeepOutOfCoreDumps(); }

SecretBytes::SecretBytes(std::size_t size) : data_(AllocateLocked(size)), size_(size) {}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes) : SecretBytes(bytes.size()) {
  if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
}

SecretBytes SecretBytes::FromString(std::string_view text) {
  return SecretBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  // Without this test a self-move would wipe the bytes it is about to keep.
  if (this != &other) {
    wipe();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

SecretBytes SecretBytes::Clone() const { return SecretBytes(span()); }

void SecretBytes::wipe() {
  if (data_) Wipe(data_.get(), size_);
  data_.reset();
  size_ = 0;
}

bool SecretBytes::Equals(const SecretBytes& other) const {
  // sodium_memcmp reads size_ bytes from both sides, so lengths must match first. Two empty
  // objects are equal without it, as their pointers may be null.
  if (size_ != other.size_) return false;
  if (size_ == 0) return true;
  return sodium_memcmp(data_.get(), other.data_.get(), size_) == 0;
}

}  // namespace qel::util
