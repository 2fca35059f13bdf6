/*
 * Decides whether a browser request is accepted and builds the answers sent back. Decide passes
 * the request facts to CheckRequest; the other functions each fill an Answer with status, headers
 * and body. Bridge replies and proven refusals also carry a proof header computed from the token,
 * the request's nonce and the body.
 */
#include "host/browser_routes.h"

#include "host/browser_server.h"
#include "host/page.h"
#include "host/reply_proof.h"

namespace qel::host {
namespace {

void secureHeaders(Answer& answer) {
  for (const auto& [name, value] : SecureHeaderList()) answer.headers.emplace_back(name, value);
}

void prove(Answer& answer, const Routes& routes, std::string_view nonce) {
  // Without a valid nonce the answer still goes out, just with no proof header.
  if (!ValidNonce(nonce)) return;
  answer.headers.emplace_back(kProofHeader, ReplyProof(routes.token, nonce, answer.body));
}

}  // namespace

Decision Decide(RequestFacts facts, const Routes& routes) {
  // The header may carry the access key derived from the token instead of the token itself. It is
  // replaced by the token here, so CheckRequest has one form to compare; facts is a copy, so the
  // caller's stays as it was.
  if (!facts.token_header.empty() && TokensEqual(facts.token_header, AccessKey(routes.token))) {
    facts.token_header = routes.token;
  }
  return CheckRequest(facts, ServerIdentity{.host_address = routes.host_address, .token = routes.token});
}

Answer PageAnswer(const Routes& routes, const util::Json* state) {
  Answer answer;
  secureHeaders(answer);
  answer.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  answer.body = state != nullptr ? WithState(routes.page_text, *state) : routes.page_text;
  return answer;
}

Answer BridgeAnswer(const Routes& routes, const bridge::ApiReply& reply, std::string_view nonce) {
  Answer answer;
  secureHeaders(answer);
  answer.headers.emplace_back("Content-Type", "application/json");
  answer.body = bridge::EncodeReply(reply) + "\n";
  // Has to follow the final body, closing newline included, because the proof covers those exact
  // bytes.
  prove(answer, routes, nonce);
  return answer;
}

Answer ProvenRefusal(const Routes& routes, int status, std::string_view nonce) {
  Answer answer = Refusal(status);
  prove(answer, routes, nonce);
  return answer;
}

Answer BareAddressRefusal() {
  Answer answer;
  answer.status = 404;
  answer.headers = {{"Content-Type", "text/html; charset=utf-8"},
                    {"Content-Security-Policy", "default-src 'none'"},
                    {"X-Content-Type-Options", "nosniff"},
                    {"Referrer-Policy", "no-referrer"},
                    {"Cache-Control", "no-store"}};
  answer.body =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>QEL Wallet: not found</title></head>\n"
      "<body><h1>Not found</h1>\n<p>This is the QEL wallet, but the address is incomplete. Open the whole address "
      "that the wallet printed when it started, with the part from <code>?t=</code> on. It is new at every start.</p>\n"
      "</body></html>\n";
  return answer;
}

Answer Refusal(int status) {
  Answer answer;
  answer.status = status;
  answer.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  // A status other than 403 or 404 keeps its number but gets the "bad request" text.
  answer.body = status == 403 ? "forbidden\n" : status == 404 ? "not found\n" : "bad request\n";
  return answer;
}

}  // namespace qel::host
