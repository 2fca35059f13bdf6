#include "host/browser_routes.h"

#include "host/browser_server.h"

namespace qel::host {
namespace {

void secureHeaders(Answer& answer) {
  for (const auto& [name, value] : SecureHeaderList()) answer.headers.emplace_back(name, value);
}

}  // namespace

Decision Decide(const RequestFacts& facts, const Routes& routes) {
  return CheckRequest(facts, ServerIdentity{.host_address = routes.host_address, .token = routes.token});
}

Answer PageAnswer(const Routes& routes) {
  Answer answer;
  secureHeaders(answer);
  answer.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  answer.body = routes.page_text;
  return answer;
}

Answer BridgeAnswer(const Routes& /*routes*/, const bridge::ApiReply& reply) {
  Answer answer;
  secureHeaders(answer);
  answer.headers.emplace_back("Content-Type", "application/json");
  answer.body = bridge::EncodeReply(reply) + "\n";
  return answer;
}

Answer Refusal(int status) {
  Answer answer;
  answer.status = status;
  answer.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  answer.body = status == 403 ? "forbidden\n" : status == 404 ? "not found\n" : "bad request\n";
  return answer;
}

}  // namespace qel::host
