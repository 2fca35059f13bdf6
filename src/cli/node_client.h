// The node client of one command and the contexts its node requests run under.
#pragma once

#include <memory>

#include "util/context.h"
#include "winwallet/client.h"
#include "winwallet/config.h"

namespace qel::cli {

// A client for the settings' node (with the built-in fallbacks when it is a public node).
// Without the flag json, standard error gets a note when the node is reached without encryption
// and another whenever a request moves on to a fallback node.
std::shared_ptr<winwallet::Client> client(const winwallet::Config& cfg);

// A fresh cancellable context with no time limit that Ctrl+C cancels. Call it once per node
// operation. While any such context is waiting for an interrupt, Ctrl+C cancels all of them
// instead of ending the process, so the request under way fails with "context canceled".
util::Context ctx();

}  // namespace qel::cli
