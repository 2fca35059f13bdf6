/*
 * Supplies the Windows wording of texts shown to the user and shortens folder paths for display.
 * The fixed texts are literals, so their views stay valid for the whole run. FolderLabel builds a
 * new string and reads APPDATA again at each call.
 */
#include "platform/system_texts.h"

#include <cwctype>

#include "platform/paths.h"

namespace qel::platform {

std::string_view SystemName() { return "Windows"; }
std::string_view StickFolderHint() { return "E:\\"; }
std::string_view StickFolderExample() { return "E:\\"; }
std::string_view GraphicalFaceSummary() { return "open the wallet in your web browser (same as: gui)"; }

std::string_view GraphicalFaceHelp() {
  return "\n"
         "The graphical wallet opens in your web browser (this build has no window of its own). It\n"
         "prints an address http://127.0.0.1:<port>/?t=<code> and hands the browser a page, readable\n"
         "only by you, that leads there; if no browser opens, open the whole address in a web browser\n"
         "on this computer. The code is new at every start. The program waits up to 30 minutes for\n"
         "its page to be opened, and exits about a minute after its page is closed; start it again\n"
         "to reopen the wallet. Started with no words at all, from the Start menu or Explorer, it\n"
         "does the same without keeping the console window.\n";
}

std::string FolderLabel(const std::filesystem::path& dir) {
  // Folder names on Windows match in any letter case.
  auto lower = [](std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
  };
  if (auto appdata = PathFromEnvironment("APPDATA")) {
    const std::wstring prefix = appdata->native();
    const std::wstring text = dir.native();
    // The prefix must end at a separator or at the end of the text: with APPDATA as C:\Roam,
    // C:\roam\qel becomes %APPDATA%\qel, while C:\Roaming stays whole.
    if (!prefix.empty() && text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == lower(prefix) &&
        (text.size() == prefix.size() || text[prefix.size()] == L'\\' || text[prefix.size()] == L'/')) {
      // Cut from the original text and not the lowered copy, so the rest keeps its letter case and
      // leading separator.
      return "%APPDATA%" + std::filesystem::path(text.substr(prefix.size())).string();
    }
  }
  return dir.string();
}

}  // namespace qel::platform
