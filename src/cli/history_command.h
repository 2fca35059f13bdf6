// The history command: an address's activity over the last 200 blocks, or with the flag all
// over the whole chain with progress and a cache that later runs resume from.
#pragma once

#include <span>
#include <string>

#include "winwallet/activity.h"

namespace qel::cli {

// history [address]; flags all and json.
int HistoryCommand(std::span<const std::string> args);

// The rows and the totals line to standard output.
void printHistory(const winwallet::Activity& activity);

}  // namespace qel::cli
