/*
 * Supplies the Linux wording for help and hints, as views of string literals that stay valid for
 * the whole run, and shortens folders under the user's home to the "~" form.
 */
#include "platform/system_texts.h"

#include "platform/paths.h"

namespace qel::platform {

std::string_view SystemName() { return "Linux"; }
std::string_view StickFolderHint() { return "/media/<user>/<stick>"; }
std::string_view StickFolderExample() { return "/media/$USER/STICK"; }
std::string_view GraphicalFaceSummary() { return "open the wallet window (same as: gui)"; }

std::string_view GraphicalFaceHelp() {
  return "\n"
         "The graphical wallet opens in its own window when there is a display. With -browser (also\n"
         "written \"qel-wallet browser\"), or when there is no display, as over SSH or on a server, it\n"
         "prints an address http://127.0.0.1:<port>/?t=<code> instead: open the whole address in a\n"
         "web browser on this computer. The code is new at every start. The program waits up to 30\n"
         "minutes for its page to be opened, and exits about a minute after its page is closed;\n"
         "start it again to reopen the wallet. Started with no words at all, from the desktop, it\n"
         "does the same without keeping the terminal.\n";
}

std::string FolderLabel(const std::filesystem::path& dir) {
  const std::string text = dir.string();
  if (auto home = HomeDir()) {
    const std::string prefix = home->string();
    // The prefix must end at a path component: with home /home/ann, /home/ann/x becomes ~/x, while
    // /home/anna/x stays whole. A home of "/" is excluded, or the root folder itself would be
    // shown as "~".
    if (!prefix.empty() && prefix != "/" && text.starts_with(prefix) &&
        (text.size() == prefix.size() || text[prefix.size()] == '/')) {
      return "~" + text.substr(prefix.size());
    }
  }
  return text;
}

}  // namespace qel::platform
