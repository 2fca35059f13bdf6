// The state and status reports the page paints from.
#pragma once

#include <string_view>

#include "bridge/app.h"

namespace qel::bridge::methods {

MethodResult State(App& app, std::string_view params);
MethodResult Status(App& app, std::string_view params);

}  // namespace qel::bridge::methods
