#include "platform/memory.h"

#include <windows.h>

#include <cstdint>

namespace qel::platform {
namespace {

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Large pages need the "Lock pages in memory" right, which accounts do not hold unless an
// administrator gave it. Turned on once when held; otherwise ordinary pages are used.
bool LargePagesAllowed() {
  static const bool allowed = [] {
    if (::GetLargePageMinimum() == 0) return false;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool ok = ::LookupPrivilegeValueW(nullptr, L"SeLockMemoryPrivilege", &privileges.Privileges[0].Luid) &&
              ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
              ::GetLastError() == ERROR_SUCCESS;  // ERROR_NOT_ALL_ASSIGNED: not held
    ::CloseHandle(token);
    return ok;
  }();
  return allowed;
}

}  // namespace

// Windows has no per-process switch like Linux's "not dumpable": crash dumps are made by Windows
// Error Reporting or by tools the user runs. The secrets themselves live in libsodium's guarded,
// locked memory and are wiped after use.
bool KeepOutOfCoreDumps() { return false; }

util::Result<TableMemory> MapTable(std::size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX / 2) return util::fail("scrypt: not enough memory");
  const std::size_t large = ::GetLargePageMinimum();
  if (large != 0 && bytes >= large && LargePagesAllowed()) {
    const std::size_t length = RoundUp(bytes, large);
    void* p = ::VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
    if (p != nullptr) return TableMemory{static_cast<std::uint8_t*>(p), length};
    // Large pages may be too fragmented to have: ordinary pages hold the same table.
  }
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  const std::size_t length = RoundUp(bytes, info.dwPageSize);
  void* p = ::VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) return util::fail("scrypt: not enough memory");
  return TableMemory{static_cast<std::uint8_t*>(p), length};  // committed pages read as zeros
}

PageSupply SupplyTablePages(std::uint8_t* data, std::size_t length) {
  // Locking a range makes the system bring its pages in (zero-filled, as committed) without
  // reading or writing them; they stay in the working set once unlocked. A lock must fit in the
  // process's minimum working set, so that is raised once by a few chunks' worth. Where the
  // system refuses, the mix's own writes bring the pages in.
  static const bool room = [] {
    SIZE_T least = 0, most = 0;
    HANDLE self = ::GetCurrentProcess();
    if (!::GetProcessWorkingSetSize(self, &least, &most)) return false;
    const SIZE_T extra = SIZE_T{16} << 20;
    return ::SetProcessWorkingSetSize(self, least + extra, most + extra) != 0;
  }();
  if (!room || length > (std::size_t{8} << 20)) return PageSupply::NotSupported;
  if (!::VirtualLock(data, length)) return PageSupply::NotSupported;
  ::VirtualUnlock(data, length);
  return PageSupply::Done;
}

void LetSystemReclaim(TableMemory table) {
  // Offered back: the system may discard the wiped pages when it needs memory. MEM_RESET rather
  // than DiscardVirtualMemory, which older Windows and Wine lack.
  (void)::VirtualAlloc(table.data, table.size, MEM_RESET, PAGE_READWRITE);
}

void UnmapTable(TableMemory table) {
  if (table.data != nullptr) ::VirtualFree(table.data, 0, MEM_RELEASE);
}

}  // namespace qel::platform
