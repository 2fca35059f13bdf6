// Wallet files carried through the page instead of a file dialog: in browser mode on a machine
// without a display the user's browser is the file dialog, so a backup leaves as a download and a
// wallet file comes in as the text the browser read.
#pragma once

#include <string_view>

#include "bridge/app.h"

namespace qel::bridge::methods {

// {"name", "text"}: the open wallet's encrypted key file as it is on disk, under its backup name.
// An unencrypted file is refused: its text would be the key itself.
MethodResult BackupData(App& app, std::string_view params);

// {"name", "text"} of a key file the user picked: checked as an encrypted key file, saved as the
// next free numbered wallet file in the data folder (never over anything), and opened.
MethodResult OpenWalletData(App& app, std::string_view params);

}  // namespace qel::bridge::methods
