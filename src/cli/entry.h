// The program's entry: flags, the choice of face, and the command dispatch.
#pragma once

namespace qel::cli {

// Runs the program and returns the process exit status.
int Main(int argc, char** argv);

// The graphical face: keep_console is false when the program was started with no words (the
// console may be given up first), true for the word "gui". Returns the exit status. Installed by
// the program when it is built with one; without it, starting the graphical face is an error.
using GraphicalFace = int (*)(bool keep_console);
void SetGraphicalFace(GraphicalFace face);

}  // namespace qel::cli
