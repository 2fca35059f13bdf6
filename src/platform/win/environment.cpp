/*
 * Looks up one environment variable and hands its value back as UTF-8 secret bytes, keeping unset
 * (nullopt) apart from empty (zero bytes).
 */
#include "platform/environment.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "platform/win/text.h"

namespace qel::platform {

std::optional<util::SecretBytes> SecretFromEnvironment(const char* name) {
  const std::wstring wide_name = win::Wide(name);
  const wchar_t* value = ::_wgetenv(wide_name.c_str());
  if (value == nullptr) return std::nullopt;
  const int length = static_cast<int>(std::wcslen(value));
  // WideCharToMultiByte fails on a length of 0, so the empty value is answered here.
  if (length == 0) return util::SecretBytes(0);
  // Straight into the secret buffer: no ordinary string ever holds the value.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, value, length, nullptr, 0, nullptr, nullptr);
  // Bytes without a terminating 0, since length excludes it: L"é" has length 1 and n = 2.
  util::SecretBytes out(static_cast<std::size_t>(n > 0 ? n : 0));
  if (n > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, value, length, reinterpret_cast<char*>(out.data()), n, nullptr, nullptr);
  }
  return out;
}

}  // namespace qel::platform
