// Handing a URL or a file to the desktop: xdg-open, started without a shell.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "util/error.h"

namespace qel::platform {

// Starts a program found on PATH with these arguments (argv[0] is its name), with no shell, its
// standard streams on /dev/null and none of this process's other descriptors, and returns at
// once. A background thread waits for it, so it never lingers as a zombie; on_exit, when given,
// runs on that thread with the exit status (128 + the signal number when a signal ended it).
util::Status StartProgram(const std::vector<std::string>& argv, std::function<void(int status)> on_exit = {});

// Opens the URL (or a file's path) with the desktop's handler and returns at once: the error is
// the one of starting xdg-open. When xdg-open starts but cannot open it, on_failure (when given)
// is called later from another thread.
util::Status openURL(const std::string& url, std::function<void(const util::Error&)> on_failure = {});

// Shows a folder in the desktop's file manager and returns at once; failures are not reported.
void OpenFolder(const std::string& path);

}  // namespace qel::platform
