// Planning, sending and signing payments from the page.
#pragma once

#include <string_view>

#include "bridge/app.h"

namespace qel::bridge::methods {

MethodResult Plan(App& app, std::string_view params);
MethodResult Send(App& app, std::string_view params);
MethodResult Sign(App& app, std::string_view params);

}  // namespace qel::bridge::methods
