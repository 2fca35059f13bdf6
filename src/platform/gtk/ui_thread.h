// The one thread that runs GTK. In the window it is the program's main thread, which runs the
// window's main loop; in browser mode a thread of its own is started the first time a dialog or
// the clipboard is needed. Other threads hand their GTK work over and wait for it.
#pragma once

#include <functional>

#include "util/error.h"

namespace qel::platform::gtk {

// Opens the display on the calling thread, which then runs GTK's main loop itself (the window's
// case). The error says why there is no display to use.
util::Status InitOnThisThread();

// The calling thread will not run GTK's main loop after all (the window could not be made):
// later work goes to a thread of its own.
void ReleaseThisThread();

// Runs fn on the GTK thread and returns once it ran; starts that thread first when nothing runs
// GTK yet. Fails, without running fn, when there is no display.
util::Status RunOnUI(const std::function<void()>& fn);

// Queues fn to run on the GTK thread soon, in the order queued; never waits.
void Post(std::function<void()> fn);

}  // namespace qel::platform::gtk
