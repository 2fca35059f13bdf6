#include <windows.h>

#include <commdlg.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "platform/file_filters.h"
#include "platform/win/desktop_parts.h"
#include "platform/win/text.h"

namespace qel::platform::win {
namespace {

// The common dialogs' library is loaded by name when a dialog is first asked for: the command
// line never needs it, and linking it would load it (and the shell parts it brings) every start.
struct CommonDialogs {
  using Run = BOOL(WINAPI*)(LPOPENFILENAMEW);
  using Error = DWORD(WINAPI*)();
  Run save = nullptr;
  Run open = nullptr;
  Error error = nullptr;
};

const CommonDialogs& commonDialogs() {
  static const CommonDialogs calls = [] {
    CommonDialogs c;
    HMODULE lib = ::LoadLibraryExW(L"comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (lib == nullptr) return c;
    auto find = [lib](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(lib, name)); };
    c.save = reinterpret_cast<CommonDialogs::Run>(find("GetSaveFileNameW"));
    c.open = reinterpret_cast<CommonDialogs::Run>(find("GetOpenFileNameW"));
    c.error = reinterpret_cast<CommonDialogs::Error>(find("CommDlgExtendedError"));
    return c;
  }();
  return calls;
}

}  // namespace

std::wstring FilterList(const std::string& filter) {
  std::wstring list = Wide(filter);
  std::replace(list.begin(), list.end(), L'|', L'\0');
  list.push_back(L'\0');
  list.push_back(L'\0');
  return list;
}

util::Result<std::string> RunFileDialog(HWND owner, const FileDialogRequest& request) {
  constexpr std::size_t kUnits = 1024;
  // The suggested name, cut so that a terminating 0 unit always remains.
  std::vector<wchar_t> file(kUnits, L'\0');
  const std::wstring name = Wide(request.suggested_name);
  std::copy_n(name.begin(), std::min(name.size(), kUnits - 1), file.begin());
  const std::wstring filter = FilterList(request.filter);
  const std::wstring title = Wide(request.title);
  const std::wstring extension = Wide(DefaultExtension(request.suggested_name));

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = request.filter.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(kUnits);
  ofn.lpstrTitle = title.c_str();
  // Explorer style, an existing folder, and the program's current folder left as it is.
  ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  // The system adds it to a name typed without one (and asks before replacing that file too).
  if (request.save && !extension.empty()) ofn.lpstrDefExt = extension.c_str();
  ofn.Flags |= request.save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST;
  const CommonDialogs& dialogs = commonDialogs();
  const CommonDialogs::Run run = request.save ? dialogs.save : dialogs.open;
  if (run == nullptr || dialogs.error == nullptr) return util::fail("the system's file dialogs are not available");
  if (run(&ofn)) return Utf8(file.data());
  const DWORD code = dialogs.error();
  if (code == 0) return std::string();  // cancelled
  return util::fail(fmt::format("file dialog failed (code {})", code));
}

}  // namespace qel::platform::win
