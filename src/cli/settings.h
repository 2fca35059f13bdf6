// The settings of one command: the settings file, QEL_NETWORK, and the flags node and fee.
// Changes made here stay in memory; only a command that means to (node <url>) saves them.
#pragma once

#include <string>

#include "winwallet/config.h"

namespace qel::cli {

// QEL_NETWORK, or "" when it is not set.
std::string networkFromEnvironment();

// The settings file plus QEL_NETWORK (when set and not empty). An unsupported network ends the
// command through Die.
winwallet::Config loadConfig();

// loadConfig() with the flag node (checked and normalised; a bad URL ends through Die) and the
// flag fee (as typed) applied.
winwallet::Config config();

}  // namespace qel::cli
