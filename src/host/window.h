// The wallet page in the program's own window (WebKitGTK), connected to the bridge.
#pragma once

#include "bridge/app.h"
#include "util/error.h"

namespace qel::host {

// Shows the page in the window until the user closes it, then ends the process with status 0
// (calls still running are not waited for). Returns only when the window cannot be made, with
// the reason; the caller then serves the page in the browser.
util::Status runWindow(bridge::App& app, bool debug_ui);

}  // namespace qel::host
