// What the browser-mode server answers once a request's head is in: the check every request goes
// through, and the page, the bridge's reply and the refusals as whole answers. Kept apart from
// the sockets so the same answers can be driven from bytes in memory.
#pragma once

#include <functional>
#include <string>
#include <string_view>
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
  // Told of each decoded bridge call with the caller's tab id (empty when it gave none), and of
  // a page's goodbye ("pageClosed", answered here: it is the host's business, not the bridge's).
  std::function<void(std::string_view tab)> page_seen;
  std::function<void(std::string_view tab)> page_closed;
  // Runs one bridge call that passed every check (on a thread of the server's bridge pool).
  std::function<bridge::ApiReply(const bridge::ApiRequest&)> call;
  // When true, the page goes out with the bridge's `state` reply in it (asked through `call` on
  // the pool), so that it boots without a round trip.
  bool page_with_state = false;
};

// One answer before it is framed: status, header lines in order, and the body.
struct Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The check for one request's line and headers. The page sends the key derived from the token
// (see reply_proof.h) in its place; it stands for the token.
Decision Decide(RequestFacts facts, const Routes& routes);

// 200 with the page; with a state, the page carries it (see WithState in page.h).
Answer PageAnswer(const Routes& routes, const util::Json* state = nullptr);
// 200 with the bridge's reply, proven for the page's nonce (see reply_proof.h).
Answer BridgeAnswer(const Routes& routes, const bridge::ApiReply& reply, std::string_view nonce);
// A refusal of a request that passed the token check, proven like a reply.
Answer ProvenRefusal(const Routes& routes, int status, std::string_view nonce);
// 400 "bad request", 403 "forbidden" or 404 "not found": plain text with a line end and none of
// the security headers.
Answer Refusal(int status);
// The 404 for the page's own address without this run's token (typed from memory, or an older
// run's): a few words that lead to the address the wallet printed; nothing in it depends on the run.
Answer BareAddressRefusal();

}  // namespace qel::host
