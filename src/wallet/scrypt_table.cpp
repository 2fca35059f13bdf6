#include "wallet/scrypt_table.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>

#include "util/secret.h"
#include "wallet/scrypt_table_keeper.h"

namespace qel::wallet {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// The helper asks for pages a huge page at a time; the mix writes one such page in about 2 ms,
// the kernel supplies one in a fraction of that, so the helper stays ahead.
constexpr std::size_t kSupplyChunk = kHugePage;
// Below this a thread costs more than the pages it would supply.
constexpr std::size_t kSupplyOnHelperFrom = std::size_t{8} << 20;
constexpr std::size_t kFailed = SIZE_MAX;

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Faults in [data, data + length) for writing without touching its contents. 0, or the errno.
int Populate(std::uint8_t* data, std::size_t length) {
  while (::madvise(data, length, MADV_POPULATE_WRITE) != 0) {
    if (errno != EINTR && errno != EAGAIN) return errno;
  }
  return 0;
}

util::Result<std::uint8_t*> Map(std::size_t length, bool huge) {
  // A table of at least one huge page starts on a 2 MiB boundary (the kernel backs only aligned
  // 2 MiB ranges with huge pages): map one huge page more than needed, then trim both ends so
  // that nothing extra stays mapped. Smaller tables (cheap costs) stay in ordinary pages.
  const std::size_t align = huge ? kHugePage : static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t mapped = huge ? length + kHugePage : length;
  void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return util::fail("scrypt: not enough memory");
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = RoundUp(start, align);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::size_t tail = mapped - (aligned - start) - length;
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
  auto* table = reinterpret_cast<std::uint8_t*>(aligned);
  // Huge pages are only a speed-up: where the kernel has them off ("never") or lacks them this
  // fails, and the table lives in ordinary pages with the same contents.
  if (huge) (void)::madvise(table, length, MADV_HUGEPAGE);
  // The table holds values derived from the passphrase; a crash dump must not carry them. This
  // cannot fail on a private anonymous mapping of a kernel that knows the flag.
  (void)::madvise(table, length, MADV_DONTDUMP);
  return table;
}

}  // namespace

struct ScryptTable::Supply {
  // Bytes from the start whose pages are there; kFailed once the system refused some.
  std::atomic<std::size_t> supplied{0};
  std::jthread helper;
};

util::Result<ScryptTable> ScryptTable::Allocate(std::size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage) return util::fail("scrypt: not enough memory");
  const bool huge = bytes >= kHugePage;
  const std::size_t length = RoundUp(bytes, huge ? kHugePage : static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
  std::uint8_t* table = TakeKeptTable(length);
  if (table == nullptr) {
    auto mapped = Map(length, huge);
    if (!mapped) return util::fail(mapped.error());
    table = *mapped;
  }
  if (length < kSupplyOnHelperFrom) {
    // Every page is written anyway; faulting them in with one call costs far less system time
    // than one fault per page. A kernel too old for the call (EINVAL) faults them in as they
    // are touched.
    if (const int err = Populate(table, length); err != 0 && err != EINVAL) {
      ::munmap(table, length);
      return util::fail("scrypt: not enough memory");
    }
    return ScryptTable(table, length, nullptr);
  }
  auto supply = std::make_unique<Supply>();
  supply->helper = std::jthread([s = supply.get(), table, length](std::stop_token stop) {
    for (std::size_t at = 0; at < length && !stop.stop_requested(); at += kSupplyChunk) {
      const std::size_t n = std::min(kSupplyChunk, length - at);
      if (const int err = Populate(table + at, n); err != 0) {
        // An old kernel without the call: the mix's own writes fault the pages in.
        s->supplied.store(err == EINVAL ? length : kFailed, std::memory_order_release);
        s->supplied.notify_all();
        return;
      }
      s->supplied.store(at + n, std::memory_order_release);
      s->supplied.notify_all();
    }
  });
  return ScryptTable(table, length, std::move(supply));
}

ScryptTable::ScryptTable(std::uint8_t* data, std::size_t size, std::unique_ptr<Supply> supply)
    : data_(data), size_(size), supply_(std::move(supply)) {}

bool ScryptTable::Ready(std::size_t end) {
  if (supply_ == nullptr) return true;
  for (;;) {
    const std::size_t have = supply_->supplied.load(std::memory_order_acquire);
    if (have == kFailed) return false;
    if (have >= end) return true;
    supply_->supplied.wait(have, std::memory_order_acquire);
  }
}

ScryptTable::ScryptTable(ScryptTable&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      supply_(std::move(other.supply_)) {}

ScryptTable& ScryptTable::operator=(ScryptTable&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    supply_ = std::move(other.supply_);
  }
  return *this;
}

ScryptTable::~ScryptTable() { Release(); }

void ScryptTable::Release() {
  if (data_ == nullptr) return;
  // The helper is done or stops after its current page before the table is wiped.
  supply_.reset();
  util::Wipe(data_, size_);
  if (!KeepTable(data_, size_)) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace qel::wallet
