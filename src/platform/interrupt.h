// The interrupt signal (Ctrl+C). Parts of the program that want to hear about it register a
// watcher; while any watcher is registered, an interrupt does not end the process but runs every
// registered watcher once (on a thread of its own) and removes them. With none registered, an
// interrupt ends the process in the system's usual way.
#pragma once

#include <cstdint>
#include <functional>

namespace qel::platform {

using InterruptWatch = std::uint64_t;

// Registers fn to run once at the next interrupt. fn runs on the watcher thread, not in a signal
// handler, so it may do anything a normal thread may.
InterruptWatch OnInterrupt(std::function<void()> fn);

// Removes a watcher that has not run yet; false when it already ran (or never existed).
bool StopWatching(InterruptWatch watch);

// Ends the process as an unhandled interrupt does (killed by SIGINT).
[[noreturn]] void EndByInterrupt();

}  // namespace qel::platform
