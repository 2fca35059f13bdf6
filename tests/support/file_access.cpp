/*
 * Turns what the system reports about access to a path into permission bits, with one
 * implementation for Windows and one for POSIX. The Windows side reads the path's access list and
 * compares its single entry with the user of the current process; the POSIX side takes the bits
 * from stat.
 */
#include "support/file_access.h"

#include <gtest/gtest.h>

// The tests' helpers have no per-system folders; this file is the one with both sides.
#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>

namespace qel::test {

unsigned AccessBits(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD rc = ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                           &dacl, nullptr, &descriptor);
  EXPECT_EQ(rc, static_cast<DWORD>(ERROR_SUCCESS)) << path;
  if (rc != ERROR_SUCCESS) return 0;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  // A null list means no restriction at all and has no AceCount to read, so it is tested first.
  bool owner_only = dacl != nullptr && (control & SE_DACL_PROTECTED) != 0 && dacl->AceCount == 1;
  if (owner_only) {
    void* ace = nullptr;
    HANDLE token = nullptr;
    // Larger than TOKEN_USER because the SID it points to is written into the same buffer.
    alignas(TOKEN_USER) unsigned char user[256];
    DWORD size = 0;
    // The order matters: GetAce sets ace before its type is read, and the token is opened before
    // it is queried.
    owner_only = ::GetAce(dacl, 0, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
                 ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) &&
                 ::GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
                 ::EqualSid(reinterpret_cast<TOKEN_USER*>(user)->User.Sid,
                            reinterpret_cast<PSID>(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart));
    if (token != nullptr) ::CloseHandle(token);
  }
  ::LocalFree(descriptor);
  if (!owner_only) return 0777;
  return std::filesystem::is_directory(path) ? 0700u : 0600u;
}

bool AccessListsKept() {
  static const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return !wine;
}

}  // namespace qel::test
#else
#include <sys/stat.h>

namespace qel::test {

unsigned AccessBits(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type and the setuid, setgid and sticky bits.
  return st.st_mode & 0777;
}

bool AccessListsKept() { return true; }

}  // namespace qel::test
#endif
