#include "platform/system_texts.h"

#include <cwctype>

#include "platform/paths.h"

namespace qel::platform {

std::string_view SystemName() { return "Windows"; }
std::string_view StickFolderHint() { return "E:\\"; }
std::string_view StickFolderExample() { return "E:\\"; }

std::string FolderLabel(const std::filesystem::path& dir) {
  // Folder names on Windows match in any letter case.
  auto lower = [](std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
  };
  if (auto appdata = PathFromEnvironment("APPDATA")) {
    const std::wstring prefix = appdata->native();
    const std::wstring text = dir.native();
    if (!prefix.empty() && text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == lower(prefix) &&
        (text.size() == prefix.size() || text[prefix.size()] == L'\\' || text[prefix.size()] == L'/')) {
      return "%APPDATA%" + std::filesystem::path(text.substr(prefix.size())).string();
    }
  }
  return dir.string();
}

}  // namespace qel::platform
