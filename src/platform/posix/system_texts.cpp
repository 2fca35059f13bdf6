#include "platform/system_texts.h"

#include "platform/paths.h"

namespace qel::platform {

std::string_view SystemName() { return "Linux"; }
std::string_view StickFolderHint() { return "/media/<user>/<stick>"; }
std::string_view StickFolderExample() { return "/media/$USER/STICK"; }

std::string FolderLabel(const std::filesystem::path& dir) {
  const std::string text = dir.string();
  if (auto home = HomeDir()) {
    const std::string prefix = home->string();
    if (!prefix.empty() && prefix != "/" && text.starts_with(prefix) &&
        (text.size() == prefix.size() || text[prefix.size()] == '/')) {
      return "~" + text.substr(prefix.size());
    }
  }
  return text;
}

}  // namespace qel::platform
