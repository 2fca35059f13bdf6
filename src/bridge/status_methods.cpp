#include "bridge/status_methods.h"

#include "bridge/not_built.h"

namespace qel::bridge::methods {

MethodResult State(App&, std::string_view) { return notBuilt("state"); }
MethodResult Status(App&, std::string_view) { return notBuilt("status"); }

}  // namespace qel::bridge::methods
