#include "platform/memory.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace qel::platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

bool KeepOutOfCoreDumps() { return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0; }

util::Result<TableMemory> MapTable(std::size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage) return util::fail("scrypt: not enough memory");
  // A table of at least one huge page starts on a 2 MiB boundary (the kernel backs only aligned
  // 2 MiB ranges with huge pages): map one huge page more than needed, then trim both ends so
  // that nothing extra stays mapped. Smaller tables (cheap costs) stay in ordinary pages.
  const bool huge = bytes >= kHugePage;
  const std::size_t align = huge ? kHugePage : static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t length = RoundUp(bytes, align);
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
  return TableMemory{table, length};
}

PageSupply SupplyTablePages(std::uint8_t* data, std::size_t length) {
  // Faulting the pages in with one call costs far less system time than one fault per page, and
  // memory that cannot be had shows here rather than as a crash halfway. A kernel too old for
  // the call (EINVAL) faults them in as they are touched.
  while (::madvise(data, length, MADV_POPULATE_WRITE) != 0) {
    if (errno == EINVAL) return PageSupply::NotSupported;
    if (errno != EINTR && errno != EAGAIN) return PageSupply::Failed;
  }
  return PageSupply::Done;
}

void LetSystemReclaim(TableMemory table) {
  // Until memory runs short the pages stay, and the next write into them needs no fault.
  (void)::madvise(table.data, table.size, MADV_FREE);
}

void UnmapTable(TableMemory table) {
  if (table.data != nullptr) ::munmap(table.data, table.size);
}

}  // namespace qel::platform
