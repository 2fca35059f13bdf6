/*
 * Answers clipboard and file dialog calls at once with an error, without reading their arguments,
 * and passes a folder's path on to platform::openURL.
 */
#include "host/unavailable_dialogs.h"

#include "platform/open_url.h"

namespace qel::host {

util::Status UnavailableDialogs::Clipboard(const std::string&) {
  return util::fail("the clipboard is not available here");
}

util::Result<std::string> UnavailableDialogs::Open(const std::string&, const std::string&) {
  return util::fail("file dialogs are not available here");
}

// There is no return value to carry a failure, so the caller does not learn of one.
void UnavailableDialogs::OpenFolder(const std::string& path) { (void)platform::openURL(path); }

util::Result<std::string> UnavailableDialogs::Save(const std::string&, const std::string&,
                                                   const std::string&) {
  return util::fail("file dialogs are not available here");
}

}  // namespace qel::host
