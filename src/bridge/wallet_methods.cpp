#include "bridge/wallet_methods.h"

#include "bridge/not_built.h"

namespace qel::bridge::methods {

MethodResult Create(App&, std::string_view) { return notBuilt("create"); }
MethodResult UseWallet(App&, std::string_view) { return notBuilt("useWallet"); }
MethodResult OpenWalletFile(App&, std::string_view) { return notBuilt("openWalletFile"); }
MethodResult NewWalletPath(App&, std::string_view) { return notBuilt("newWalletPath"); }
MethodResult Passwd(App&, std::string_view) { return notBuilt("passwd"); }
MethodResult Export(App&, std::string_view) { return notBuilt("export"); }
MethodResult Backup(App&, std::string_view) { return notBuilt("backup"); }
MethodResult Book(App&, std::string_view) { return notBuilt("book"); }
MethodResult SetFee(App&, std::string_view) { return notBuilt("setFee"); }
MethodResult SetNode(App&, std::string_view) { return notBuilt("setNode"); }
MethodResult TestNode(App&, std::string_view) { return notBuilt("testNode"); }
MethodResult SetNetwork(App&, std::string_view) { return notBuilt("setNetwork"); }

}  // namespace qel::bridge::methods
