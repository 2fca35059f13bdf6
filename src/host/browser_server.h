// Browser mode: the wallet page and the bridge served to the user's own web browser over plain
// HTTP on the loopback interface, guarded by a token made for this run.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/app.h"
#include "util/error.h"

namespace qel::host {

// Opens the page URL in a browser; returns the error of starting it.
using Opener = std::function<util::Status(const std::string& url)>;

// Serves until the process ends: the idle watcher ends it a minute after the last bridge call,
// after calling before_exit (when given). Returns an error only when the server cannot start or
// stops serving.
util::Status serveBrowser(bridge::App& app, const Opener& opener, const std::function<void()>& before_exit = {});

// The headers every answer with content carries (never the refusals), in the order set.
const std::vector<std::pair<std::string_view, std::string_view>>& SecureHeaderList();

// The 48 lower-case hex digits of 24 bytes from the system's random source.
util::Result<std::string> MakeToken();

}  // namespace qel::host
