// What the browser-mode server answers once a request's head is in: the check every request goes
// through, and the page, the bridge's reply and the refusals as whole answers. Kept apart from
// the sockets so the same answers can be driven from bytes in memory.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/envelope.h"
#include "host/request_check.h"

namespace qel::host {

struct Routes {
  std::string host_address;  // "127.0.0.1:PORT"
  std::string token;
  std::string page_text;     // the page with its boot script
  // Told of every request that passed the checks for the bridge, before its body is read.
  std::function<void()> accepted;
  // Runs one bridge call that passed every check (on a thread of the server's bridge pool).
  std::function<bridge::ApiReply(const bridge::ApiRequest&)> call;
};

// One answer before it is framed: status, header lines in order, and the body.
struct Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The check for one request's line and headers.
Decision Decide(const RequestFacts& facts, const Routes& routes);

// 200 with the page.
Answer PageAnswer(const Routes& routes);
// 200 with the bridge's reply.
Answer BridgeAnswer(const Routes& routes, const bridge::ApiReply& reply);
// 400 "bad request", 403 "forbidden" or 404 "not found": plain text with a line end and none of
// the security headers.
Answer Refusal(int status);

}  // namespace qel::host
