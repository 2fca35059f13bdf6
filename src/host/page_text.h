// The wallet page as built from src/page: one HTML document with its styles and scripts inline.
// The definition is generated at build time (cmake/embed_page.cmake).
#pragma once

#include <string_view>

namespace qel::host {

std::string_view PageText();

}  // namespace qel::host
