// The browser-mode server's connections: one thread waits on the listener and every connection
// at once, so a connection costs a socket and a few buffers, never a thread. Bridge calls run on
// a small pool and their replies come back to that thread. Every request has one deadline for its
// head and body together, counted from when the connection starts waiting for it; at the cap on
// connections, a new one takes the place of the one that has waited longest for a request.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "host/browser_routes.h"
#include "platform/loopback_socket.h"
#include "util/error.h"

namespace qel::host {

struct ServerLimits {
  std::chrono::milliseconds request{10000};  // head and body of one request
  std::chrono::milliseconds write{60000};    // an answer going out to a client that reads slowly
  std::chrono::milliseconds linger{2000};    // after a last answer, unread bytes are thrown away
  std::size_t max_connections = 512;
  std::size_t bridge_threads = 16;
};

class ConnectionServer;

// The server on the listener (which it takes over), made ready to serve: everything it needs is
// open once this returns. Run serves until waiting on the sockets fails and returns that error;
// it does not return otherwise.
class HttpServer {
 public:
  static util::Result<std::unique_ptr<HttpServer>> Make(platform::Listener listener,
                                                        std::shared_ptr<const Routes> routes, ServerLimits limits = {});
  ~HttpServer();
  util::Status Run();

 private:
  explicit HttpServer(std::unique_ptr<ConnectionServer> server);
  std::unique_ptr<ConnectionServer> server_;
};

}  // namespace qel::host
