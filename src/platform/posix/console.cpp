/*
 * Copies the arguments without the program name, also coping with argc 0; the console hooks do
 * nothing here.
 */
#include "platform/console.h"

namespace qel::platform {

void PrepareStandardStreams() {}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void detachConsoleIfOwned() {}

}  // namespace qel::platform
