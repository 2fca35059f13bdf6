#include "cli/streams.h"

#include <cstdio>

namespace qel::cli {

void Out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void Err(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace qel::cli
