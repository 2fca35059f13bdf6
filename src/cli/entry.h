// The program's entry: flags, the choice of face, and the command dispatch.
#pragma once

#include <string>
#include <string_view>

namespace qel::cli {

// Runs the program and returns the process exit status.
int Main(int argc, char** argv);

// The graphical face: keep_console is false when the program was started with no words (the
// console may be given up first), true for the word "gui". Returns the exit status. Installed by
// the program when it is built with one; without it, starting the graphical face is an error.
using GraphicalFace = int (*)(bool keep_console);
// The face also opens for a qel: payment link given as the only word (the desktop's handler for
// such links starts the program that way); the face then reads the link here.
void SetGraphicalFace(GraphicalFace face);
const std::string& StartLink();

// True for a word that is a qel: payment link (the scheme in any letter case).
bool IsPaymentLinkWord(std::string_view word);

}  // namespace qel::cli
