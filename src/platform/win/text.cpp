/*
 * Carries text, error codes and access rights between the program and the Windows API. Each
 * converter calls the API twice, first for the length and then for the content, and gives an empty
 * string when the length cannot be found. OwnerOnly builds one descriptor for files and one for
 * folders from the process token's user, then hands out the same pointers, so callers must not
 * free them.
 */
#include "platform/win/text.h"

#include <sddl.h>

#include <cerrno>
#include <mutex>

namespace qel::platform::win {

std::wstring Wide(std::string_view utf8) {
  // The API rejects a length of zero, so empty text is answered before the call.
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // The explicit input length means that n counts no terminator: "é" is two bytes of UTF-8 and
  // gives n = 1.
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  }
  return out;
}

int ErrnoFrom(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    // A file that another process holds open or locked reads as denied access, so callers cannot
    // tell these cases apart.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

namespace {

// "D:P(A;;FA;;;<user>)": a protected access list (nothing inherited from the parent folder) with
// one entry, full access for the user this program runs as; folders pass it on to what is made
// in them (OICI).
SECURITY_ATTRIBUTES* MakeOwnerOnly(bool for_folder) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  // The call writes a TOKEN_USER followed by the SID that it points to, so the buffer is larger
  // than the struct and must live until the SID has been turned into text.
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD size = 0;
  const bool have = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) != 0;
  ::CloseHandle(token);
  if (!have) return nullptr;
  wchar_t* sid = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) return nullptr;
  const std::wstring sddl = std::wstring(for_folder ? L"D:P(A;OICI;FA;;;" : L"D:P(A;;FA;;;") + sid + L")";
  ::LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return nullptr;
  }
  // Kept for the life of the process: every file and folder the program makes uses it.
  auto* attributes = new SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  return attributes;
}

}  // namespace

SECURITY_ATTRIBUTES* OwnerOnly(bool for_folder) {
  // Initialised once even when several threads arrive together; a null from a failed attempt is
  // kept too and not retried.
  static SECURITY_ATTRIBUTES* const file = MakeOwnerOnly(false);
  static SECURITY_ATTRIBUTES* const folder = MakeOwnerOnly(true);
  return for_folder ? folder : file;
}

}  // namespace qel::platform::win
