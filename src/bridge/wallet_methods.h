// Wallet and settings management: create, switch, re-encrypt, export, back up, address book, fee, node, network.
#pragma once

#include <string>
#include <string_view>

#include "bridge/app.h"

namespace qel::bridge {

// Opens the wallet file at path (stored as given): refuses a missing or unreadable file, makes
// it the open wallet and the settings' wallet, stops and forgets the background scan, and
// returns the state reply.
MethodResult UseWalletPath(App& app, const std::string& path);

}  // namespace qel::bridge

namespace qel::bridge::methods {

MethodResult Create(App& app, std::string_view params);
MethodResult UseWallet(App& app, std::string_view params);
MethodResult OpenWalletFile(App& app, std::string_view params);
MethodResult NewWalletPath(App& app, std::string_view params);
MethodResult Passwd(App& app, std::string_view params);
MethodResult Export(App& app, std::string_view params);
MethodResult Backup(App& app, std::string_view params);
MethodResult Book(App& app, std::string_view params);
// {"path", "name"}: names a wallet file in the settings (an empty path: the open wallet; an empty
// name forgets the name). The key file is not touched.
MethodResult NameWallet(App& app, std::string_view params);
MethodResult SetFee(App& app, std::string_view params);
MethodResult SetNode(App& app, std::string_view params);
MethodResult TestNode(App& app, std::string_view params);
MethodResult SetNetwork(App& app, std::string_view params);

}  // namespace qel::bridge::methods
