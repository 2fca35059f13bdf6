#include "bridge/scan_methods.h"

#include "bridge/not_built.h"

namespace qel::bridge::methods {

MethodResult Recent(App&, std::string_view) { return notBuilt("recent"); }
MethodResult CachedHistory(App&, std::string_view) { return notBuilt("cachedHistory"); }
MethodResult ScanStart(App&, std::string_view) { return notBuilt("scanStart"); }
MethodResult ScanStatus(App&, std::string_view) { return notBuilt("scanStatus"); }
MethodResult ScanCancel(App&, std::string_view) { return notBuilt("scanCancel"); }

}  // namespace qel::bridge::methods
