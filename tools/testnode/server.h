// The test node's HTTP side: httplib's server with a connection loop of our own, and the writers
// of JSON replies the handlers share.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>

#include "util/json.h"

namespace qel::testnode {

// httplib's server with the connection loop of our own: it counts the connections it accepts,
// lets a handler reset its connection, and ends idle kept-alive connections as soon as the node
// stops instead of after their time-out.
class NodeServer final : public httplib::Server {
 public:
  explicit NodeServer(const std::atomic<bool>& stopping) : stopping_(stopping) {}
  std::atomic<std::size_t> accepted{0};

 private:
  bool process_and_close_socket(socket_t sock) override;
  const std::atomic<bool>& stopping_;
};

// Asks the server, from a handler, to reset the current connection instead of answering.
void ResetConnection();

// `reply` as the whole JSON body.
void SetJSON(httplib::Response& res, const util::Json& reply);
// A JSON-RPC envelope for request `id` whose `member` ("result" or "error") is `value`.
void SetEnvelope(httplib::Response& res, const util::Json& id, const char* member, util::Json value);

}  // namespace qel::testnode
