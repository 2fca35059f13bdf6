/*
 * Sorts a parsed request by its path: "/api" has to meet the bridge's conditions, any other path
 * the page's, and the first condition that fails settles the answer.
 */
#include "host/request_check.h"

#include <sodium.h>

#include <string>

namespace qel::host {

bool TokensEqual(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  // Two empty texts are equal, so the token check relies on the run's token not being empty.
  if (given.empty()) return true;
  return sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

Decision CheckRequest(const RequestFacts& request, const ServerIdentity& server) {
  if (request.path == "/api") {
    if (request.method != "POST" || request.host != server.host_address) return Decision::Forbidden;
    if (!TokensEqual(request.token_header, server.token)) return Decision::Forbidden;
    if (!request.origin.empty() &&
        request.origin != std::string("http://").append(server.host_address)) {
      return Decision::Forbidden;
    }
    return Decision::CallBridge;
  }
  if (request.host != server.host_address || request.path != "/" ||
      !TokensEqual(request.query_token, server.token)) {
    return Decision::NotFound;
  }
  return Decision::ServePage;
}

}  // namespace qel::host
