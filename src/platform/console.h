// The console the program was started with: its streams, its arguments, and giving it up.
#pragma once

#include <string>
#include <vector>

namespace qel::platform {

// Readies the standard streams before anything is written. On Windows the console's output
// code page becomes UTF-8 and the three streams are switched to binary, so that a line end is
// "\n" there too and a -json value is byte for byte what the Linux program prints. Nothing to
// do on Linux.
void PrepareStandardStreams();

// The program's arguments after its name, in UTF-8. Windows hands main() the arguments in the
// legacy code page, so they are read again from the wide command line there.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Gives the console up when this program is its only process (started from the desktop), so
// the console window goes away before the graphical face opens. Terminals on Linux are never
// owned that way, so there is nothing to do there.
void detachConsoleIfOwned();

}  // namespace qel::platform
