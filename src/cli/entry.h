// The program's entry: flags, the choice of face, and the command dispatch.
#pragma once

namespace qel::cli {

// Runs the program and returns the process exit status.
int Main(int argc, char** argv);

}  // namespace qel::cli
