#include "cli/dispatch.h"

#include <cstdio>
#include <string>

#include "cli/usage.h"

namespace qel::cli {

int runCLI(std::span<const std::string> words) {
  // The entry never passes an empty list; if it happens, it names no command.
  const std::string_view word = words.empty() ? std::string_view() : words.front();
  for (const Command& command : CommandTable()) {
    if (command.word == word) return command.run(words.subspan(1));
  }
  const std::string line = UnknownCommandLine(word);
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 2;
}

}  // namespace qel::cli
