// Quoting of user-supplied text inside messages: double quotes, backslash escapes for quote,
// backslash and control characters, \x for bytes that are not UTF-8, \u or \U for other
// non-printable characters. The same rule everywhere a message shows such a text.
#pragma once

#include <string>
#include <string_view>

namespace qel::util {

std::string Quoted(std::string_view text);

}  // namespace qel::util
