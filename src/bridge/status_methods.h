// The state and status reports the page paints from.
#pragma once

#include <string_view>

#include "bridge/app.h"

namespace qel::bridge::methods {

MethodResult State(App& app, std::string_view params);
MethodResult Status(App& app, std::string_view params);

}  // namespace qel::bridge::methods

namespace qel::bridge {

// Starts fetching a status report now, before the page asks, while the window opens: the page's
// first `status` then takes it instead of waiting for the node, when it comes within a few
// seconds for the same wallet and node. Returns at once; at most one such fetch runs at a time.
void PrimeStatus(App& app);

}  // namespace qel::bridge::methods
