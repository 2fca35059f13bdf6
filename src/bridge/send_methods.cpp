#include "bridge/send_methods.h"

#include "bridge/not_built.h"

namespace qel::bridge::methods {

MethodResult Plan(App&, std::string_view) { return notBuilt("plan"); }
MethodResult Send(App&, std::string_view) { return notBuilt("send"); }
MethodResult Sign(App&, std::string_view) { return notBuilt("sign"); }

}  // namespace qel::bridge::methods
