// Small text helpers shared by the parsers of user input.
#pragma once

#include <string_view>

namespace qel::util {

// Removes white space at both ends: ASCII white space and the Unicode space characters that
// users paste from documents (no-break space, the typographic spaces, line and paragraph
// separators, the ideographic space).
std::string_view TrimSpace(std::string_view s);

}  // namespace qel::util
