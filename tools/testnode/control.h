// The testnode_* methods: tests and the demo drive the node's chain over JSON-RPC with them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testnode/chain.h"
#include "testnode/rpc.h"
#include "testnode/testnode.h"
#include "util/json.h"

namespace qel::testnode {

// What the control methods may change: the chain, the node's behaviour and its scripted faults;
// and what they may read: the log of requests.
struct ControlTarget {
  Chain& chain;
  Options& options;
  std::map<std::string, Fault>& faults;
  const std::vector<LogEntry>& log;
};

// The answer of control method `method`, or nullopt when it is not one. Called with the node's
// lock held.
std::optional<Answer> ControlMethod(const std::string& method, const util::Json& params, ControlTarget node);

}  // namespace qel::testnode
