// The signals that ask the whole program to end (SIGTERM, and SIGHUP when its terminal goes):
// a part that leaves something behind on disk can tidy up first.
#pragma once

#include <functional>

namespace qel::platform {

// Runs fn once (on a thread of its own, not in a signal handler) when such a signal arrives, then
// ends the process as that signal does by default. A later call replaces fn.
void OnEndSignal(std::function<void()> fn);

}  // namespace qel::platform
