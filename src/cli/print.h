// Writing a command's text: results to standard output, notes and prompts to standard error.
#pragma once

#include <cstdio>
#include <string_view>

namespace qel::cli {

inline void Out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Standard output is flushed first, so the two streams interleave in the order written.
inline void Err(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace qel::cli
