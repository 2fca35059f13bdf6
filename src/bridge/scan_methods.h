// Recent activity and the background full-chain history scan.
#pragma once

#include <string_view>

#include "bridge/app.h"

namespace qel::bridge::methods {

MethodResult Recent(App& app, std::string_view params);
MethodResult CachedHistory(App& app, std::string_view params);
MethodResult ScanStart(App& app, std::string_view params);
MethodResult ScanStatus(App& app, std::string_view params);
MethodResult ScanCancel(App& app, std::string_view params);

}  // namespace qel::bridge::methods
