// The small file in the data folder that sends a browser on to the page URL ("open-wallet.html").
// It carries the run's token, so it lives only as long as the run: one left by an earlier run is
// removed at start, and this run's goes when the run ends.
#pragma once

#include <filesystem>
#include <string>

#include "util/error.h"

namespace qel::host {

// Removes a file left by an earlier run, then writes this run's, readable only by this user.
util::Result<std::filesystem::path> WriteRedirectPage(const std::string& url);

// Removes the file if it is still the one this run wrote (a later run may have put its own there).
void RemoveRedirectPage();

}  // namespace qel::host
