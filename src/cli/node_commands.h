// Commands about the node: show or set the node this wallet uses, what the node reports about
// the chain and its mempool, and balances.
#pragma once

#include <span>
#include <string>

#include "util/json.h"

namespace qel::cli {

int NodeCommand(std::span<const std::string> args);     // optional node URL
int InfoCommand(std::span<const std::string> args);
int BalanceCommand(std::span<const std::string> args);  // zero or more addresses
int MempoolCommand(std::span<const std::string> args);

// A JSON value as a generic decoder would hand it on: object keys sorted byte by byte and every
// number passed through double precision (whole values written without a fraction).
util::Json throughDouble(const util::Json& value);

}  // namespace qel::cli
