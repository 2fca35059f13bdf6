// Writing a command's text: results to standard output, prompts and notes to standard error.
#pragma once

#include <string_view>

namespace qel::cli {

// Standard output, as is.
void Out(std::string_view text);

// Standard error, after flushing standard output so that the two keep their order on a terminal.
void Err(std::string_view text);

}  // namespace qel::cli
