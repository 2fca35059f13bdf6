// The page text a host shows: the embedded page with its boot script in place.
#pragma once

#include <string>
#include <string_view>

namespace qel::host {

// The page with "<script>window.QEL_NATIVE=...;window.QEL_TOKEN=...;</script>" in place of the
// first "<!--BOOT-->"; every other byte as built. The window passes true and an empty token.
std::string page(bool native, std::string_view token);

// The same for any page text (the embedded one above uses this).
std::string InsertBootScript(std::string_view text, bool native, std::string_view token);

}  // namespace qel::host
