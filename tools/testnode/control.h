// The testnode_* methods: tests and the demo drive the node's chain over JSON-RPC with them.
#pragma once

#include <optional>
#include <string>

#include "testnode/chain.h"
#include "testnode/rpc.h"
#include "util/json.h"

namespace qel::testnode {

// The answer of control method `method`, or nullopt when it is not one. Called with the node's
// lock held.
std::optional<Answer> ControlMethod(const std::string& method, const util::Json& params, Chain& chain);

}  // namespace qel::testnode
