#include "host/browser_routes.h"

#include <httplib.h>

#include "host/browser_server.h"
#include "host/reply_proof.h"
#include "host/request_body.h"
#include "host/request_check.h"

namespace qel::host {
namespace {

void secureHeaders(httplib::Response& res) {
  for (const auto& [name, value] : SecureHeaderList()) {
    res.set_header(std::string(name), std::string(value));
  }
}

// True when a request carries a body that the server will not read.
bool hasBody(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  const std::string length = req.get_header_value("Content-Length");
  return !length.empty() && length != "0";
}

// A refusal: plain text with a line end and none of the security headers.
void refuse(httplib::Response& res, int status) {
  const char* text = status == 403 ? "forbidden\n" : status == 404 ? "not found\n" : "bad request\n";
  res.headers.clear();
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

// The methods whose bodies the library hands to a content reader.
bool readsBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

Decision decide(const httplib::Request& req, const Routes& routes) {
  const std::string query_token = req.get_param_value("t");
  const std::string host = req.get_header_value("Host");
  std::string token_header = req.get_header_value("X-QEL-Token");
  // The page sends the key derived from the token (see reply_proof.h); it stands for the token.
  if (TokensEqual(token_header, AccessKey(routes.token))) token_header = routes.token;
  const std::string origin = req.get_header_value("Origin");
  return CheckRequest(RequestFacts{.method = req.method,
                                   .path = req.path,
                                   .query_token = query_token,
                                   .host = host,
                                   .token_header = token_header,
                                   .origin = origin},
                      ServerIdentity{.host_address = routes.host_address, .token = routes.token});
}

}  // namespace

void InstallRoutes(httplib::Server& server, std::shared_ptr<const Routes> routes) {
  const auto respond = [routes](const httplib::Request& req, Decision decision, httplib::Response& res,
                                 const httplib::ContentReader* read) {
    if (decision == Decision::CallBridge) {
      if (routes->accepted) routes->accepted();
      LimitedBody body;
      if (read != nullptr) {
        (*read)([&body](const char* data, std::size_t size) { return body.Append(data, size); });
      }
      const std::string nonce = req.get_header_value(kNonceHeader);
      std::optional<bridge::ApiRequest> request = DecodeCallBody(req.get_header_value(kSealHeader) == "1", body.kept(),
                                                                 routes->token, nonce);
      if (!request) {
        refuse(res, 400);
        return ProveReply(res, routes->token, nonce);
      }
      const std::string tab = req.get_header_value(kTabHeader);
      secureHeaders(res);
      res.status = 200;
      if (request->method == "pageClosed") {
        if (routes->page_closed) routes->page_closed(tab);
        bridge::ApiReply bye;
        bye.id = request->id;
        bye.ok = true;
        res.set_content(bridge::EncodeReply(bye) + "\n", "application/json");
        return ProveReply(res, routes->token, nonce);
      }
      if (routes->page_seen) routes->page_seen(tab);
      const bridge::ApiReply reply = routes->call(*request);
      res.set_content(bridge::EncodeReply(reply) + "\n", "application/json");
      return ProveReply(res, routes->token, nonce);
    }
    if (read != nullptr) (*read)([](const char*, std::size_t) { return true; });
    switch (decision) {
      case Decision::ServePage:
        secureHeaders(res);
        res.status = 200;
        res.set_content(routes->page_text, "text/html; charset=utf-8");
        return;
      case Decision::Forbidden:
        return refuse(res, 403);
      case Decision::NotFound:
      case Decision::CallBridge:
        return refuse(res, 404);
    }
  };

  // Every request is decided by CheckRequest before anything else. One without a body is
  // answered here; one with a body goes to the handlers below, which read it first (a bridge
  // call up to the limit, the rest and every refused body thrown away), so that no leftover
  // byte is taken for the next request on the connection.
  server.set_pre_routing_handler([routes, respond](const httplib::Request& req, httplib::Response& res) {
    if (routes->headers_read) routes->headers_read();
    if (hasBody(req) && readsBody(req.method)) return httplib::Server::HandlerResponse::Unhandled;
    respond(req, decide(req, *routes), res, nullptr);
    return httplib::Server::HandlerResponse::Handled;
  });
  const auto with_body = [routes, respond](const httplib::Request& req, httplib::Response& res,
                                           const httplib::ContentReader& read) {
    respond(req, decide(req, *routes), res, &read);
  };
  server.Post(".*", with_body);
  server.Put(".*", with_body);
  server.Patch(".*", with_body);
  server.Delete(".*", with_body);

  // Answers the library gives on its own (a malformed request line, say) carry a body too.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty() && res.status == 400) refuse(res, 400);
  });
}

}  // namespace qel::host
