#include <windows.h>

#include <cstring>

#include "platform/win/desktop_parts.h"
#include "platform/win/text.h"

namespace qel::platform::win {
namespace {

// Another program may hold the clipboard open for a moment (a clipboard manager reading it).
bool openClipboard(HWND owner) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (::OpenClipboard(owner)) return true;
    ::Sleep(25);
  }
  return false;
}

struct ClosedAtEnd {
  ~ClosedAtEnd() { ::CloseClipboard(); }
};

}  // namespace

util::Status SetClipboardText(HWND owner, const std::string& text) {
  if (!openClipboard(owner)) return util::fail("the clipboard is busy; try again");
  ClosedAtEnd closed;
  ::EmptyClipboard();
  if (text.empty()) return {};
  const std::wstring wide = Wide(text);
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block == nullptr) return util::fail("out of memory");
  void* into = ::GlobalLock(block);
  if (into == nullptr) {
    ::GlobalFree(block);
    return util::fail("out of memory");
  }
  std::memcpy(into, wide.c_str(), bytes);
  ::GlobalUnlock(block);
  // From here on the system owns the block.
  if (::SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
    ::GlobalFree(block);
    return util::fail("could not set the clipboard");
  }
  return {};
}

}  // namespace qel::platform::win
