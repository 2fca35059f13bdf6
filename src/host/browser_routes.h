// What the browser-mode server does with a request once the library has read its head: the
// check every request goes through, the bridge route's body, the page, and the refusals. Kept
// apart from the listening socket so the same handlers can be driven from bytes in memory.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/envelope.h"

namespace httplib {
class Server;
}

namespace qel::host {

struct Routes {
  std::string host_address;  // "127.0.0.1:PORT"
  std::string token;
  std::string page_text;     // the page with its boot script
  // Told of every request as soon as its head is in (the header deadline stops counting).
  std::function<void()> headers_read;
  // Told of every request that passed the checks for the bridge, before its body is read.
  std::function<void()> accepted;
  // Told of each decoded bridge call with the caller's tab id (empty when it gave none), and of
  // a page's goodbye ("pageClosed", answered here: it is the host's business, not the bridge's).
  std::function<void(std::string_view tab)> page_seen;
  std::function<void(std::string_view tab)> page_closed;
  // Runs one bridge call that passed every check.
  std::function<bridge::ApiReply(const bridge::ApiRequest&)> call;
};

// Installs the handlers on the server; they share `routes` for as long as the server lives.
void InstallRoutes(httplib::Server& server, std::shared_ptr<const Routes> routes);

}  // namespace qel::host
