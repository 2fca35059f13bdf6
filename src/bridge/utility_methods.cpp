#include "bridge/utility_methods.h"

#include "bridge/not_built.h"

namespace qel::bridge::methods {

MethodResult Qr(App&, std::string_view) { return notBuilt("qr"); }
MethodResult Link(App&, std::string_view) { return notBuilt("link"); }
MethodResult ParseLink(App&, std::string_view) { return notBuilt("parseLink"); }
MethodResult CheckAmount(App&, std::string_view) { return notBuilt("checkAmount"); }
MethodResult CheckAddress(App&, std::string_view) { return notBuilt("checkAddress"); }
MethodResult Decode(App&, std::string_view) { return notBuilt("decode"); }
MethodResult Broadcast(App&, std::string_view) { return notBuilt("broadcast"); }
MethodResult LoadTxFile(App&, std::string_view) { return notBuilt("loadTxFile"); }
MethodResult SaveText(App&, std::string_view) { return notBuilt("saveText"); }
MethodResult Clipboard(App&, std::string_view) { return notBuilt("clipboard"); }
MethodResult OpenDataDir(App&, std::string_view) { return notBuilt("openDataDir"); }

}  // namespace qel::bridge::methods
