/*
 * Maps the method names a request may carry to the functions that answer them. The table is built
 * at compile time and never changes, so lookups need no lock. A lookup walks it from the top and
 * hands back a plain function pointer, leaving the call to whoever asked.
 */
#include "bridge/methods.h"

#include <algorithm>
#include <array>
#include <utility>

#include "bridge/file_transfer_methods.h"
#include "bridge/scan_methods.h"
#include "bridge/send_methods.h"
#include "bridge/status_methods.h"
#include "bridge/utility_methods.h"
#include "bridge/wallet_methods.h"

namespace qel::bridge {
namespace {

using Entry = std::pair<std::string_view, Method>;

// The array takes its size from this list, so a new method needs just one more entry here. Names
// must stay unique: the search stops at the first match, and a second entry with the same name
// would never be reached.
constexpr std::array kTable{
    Entry{"state", methods::State},
    Entry{"status", methods::Status},
    Entry{"plan", methods::Plan},
    Entry{"send", methods::Send},
    Entry{"sign", methods::Sign},
    Entry{"recent", methods::Recent},
    Entry{"cachedHistory", methods::CachedHistory},
    Entry{"scanStart", methods::ScanStart},
    Entry{"scanStatus", methods::ScanStatus},
    Entry{"scanCancel", methods::ScanCancel},
    Entry{"create", methods::Create},
    Entry{"useWallet", methods::UseWallet},
    Entry{"openWalletFile", methods::OpenWalletFile},
    Entry{"newWalletPath", methods::NewWalletPath},
    Entry{"passwd", methods::Passwd},
    Entry{"export", methods::Export},
    Entry{"backup", methods::Backup},
    Entry{"backupData", methods::BackupData},
    Entry{"openWalletData", methods::OpenWalletData},
    Entry{"book", methods::Book},
    Entry{"nameWallet", methods::NameWallet},
    Entry{"setFee", methods::SetFee},
    Entry{"setNode", methods::SetNode},
    Entry{"testNode", methods::TestNode},
    Entry{"setNetwork", methods::SetNetwork},
    Entry{"qr", methods::Qr},
    Entry{"link", methods::Link},
    Entry{"parseLink", methods::ParseLink},
    Entry{"checkAmount", methods::CheckAmount},
    Entry{"checkAddress", methods::CheckAddress},
    Entry{"decode", methods::Decode},
    Entry{"broadcast", methods::Broadcast},
    Entry{"loadTxFile", methods::LoadTxFile},
    Entry{"saveText", methods::SaveText},
    Entry{"clipboard", methods::Clipboard},
    Entry{"openDataDir", methods::OpenDataDir},
};

}  // namespace

// Compares whole names byte by byte, so "scanstart" does not find "scanStart". Callers must test
// for nullptr before calling the result.
Method FindMethod(std::string_view name) {
  const auto it = std::find_if(kTable.begin(), kTable.end(), [&](const Entry& e) { return e.first == name; });
  return it == kTable.end() ? nullptr : it->second;
}

}  // namespace qel::bridge
