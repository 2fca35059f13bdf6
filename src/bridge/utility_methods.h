// Stateless helpers: QR codes, payment links, amount and address checks, decoding and broadcasting signed transactions, files, clipboard.
#pragma once

#include <string_view>

#include "bridge/app.h"

namespace qel::bridge::methods {

MethodResult Qr(App& app, std::string_view params);
MethodResult Link(App& app, std::string_view params);
MethodResult ParseLink(App& app, std::string_view params);
MethodResult CheckAmount(App& app, std::string_view params);
MethodResult CheckAddress(App& app, std::string_view params);
MethodResult Decode(App& app, std::string_view params);
MethodResult Broadcast(App& app, std::string_view params);
MethodResult LoadTxFile(App& app, std::string_view params);
MethodResult SaveText(App& app, std::string_view params);
MethodResult Clipboard(App& app, std::string_view params);
MethodResult OpenDataDir(App& app, std::string_view params);

}  // namespace qel::bridge::methods
