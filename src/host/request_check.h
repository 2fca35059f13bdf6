// Who may use the browser-mode server: the one decision every request goes through before
// anything else happens. Pure (no sockets, no clock), so it is tested and fuzzed on its own.
#pragma once

#include <string_view>

namespace qel::host {

// What the server learned from one request's line and headers. Absent values are empty.
struct RequestFacts {
  std::string_view method;        // "GET", "POST", ...
  std::string_view path;          // decoded path, without the query
  std::string_view query_token;   // the first "t" query parameter
  std::string_view host;          // the Host header
  std::string_view token_header;  // the X-QEL-Token header
  std::string_view origin;        // the Origin header
};

// What this run accepts: "127.0.0.1:PORT" and the run's token.
struct ServerIdentity {
  std::string_view host_address;
  std::string_view token;
};

enum class Decision {
  ServePage,  // 200 with the page
  CallBridge, // read the body and call the bridge
  NotFound,   // 404 "not found"
  Forbidden,  // 403 "forbidden"
};

// "/api" is the bridge's route and every other path the page's. The page needs the exact host,
// the path "/" and the token in "t"; the bridge needs POST and the exact host, then the token
// header, then an Origin (when one is sent) equal to "http://" and the host.
Decision CheckRequest(const RequestFacts& request, const ServerIdentity& server);

// Compares over the whole length, in time that does not depend on where the texts differ;
// texts of different lengths are unequal at once.
bool TokensEqual(std::string_view given, std::string_view expected);

}  // namespace qel::host
