#include "cli/entry.h"

#include <cstdio>

namespace qel::cli {

int Main(int, char**) {
  std::fputs("qel-wallet: not built yet\n", stderr);
  return 1;
}

}  // namespace qel::cli
