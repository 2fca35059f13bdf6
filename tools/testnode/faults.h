// Serving a scripted fault in place of (or before) the node's normal answer.
#pragma once

#include <chrono>
#include <functional>

#include "testnode/testnode.h"
#include "util/json.h"

namespace qel::testnode {

// Waits up to the given time for the node to stop; true once it is stopping.
using StopWait = std::function<bool(std::chrono::milliseconds)>;

// Answers request `id` the way `fault` says. Returns false when the request is still to be
// answered normally afterwards (a delay). A stalled reply polls `wait_for_stop` after the
// handler returned, so it must outlive the reply.
bool ServeFault(const Fault& fault, const util::Json& id, httplib::Response& res, const StopWait& wait_for_stop);

}  // namespace qel::testnode
