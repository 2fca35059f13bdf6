// The console the program was started with.
#pragma once

namespace qel::platform {

// Gives the console up when this program is its only process (started from the desktop), so
// the console window goes away before the graphical face opens. Terminals on this system are
// never owned that way, so there is nothing to do here.
void detachConsoleIfOwned();

}  // namespace qel::platform
