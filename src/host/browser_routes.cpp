#include "host/browser_routes.h"

#include <httplib.h>

#include "host/browser_server.h"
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

// The page's address without its token (typed from memory, or an older run's): still a 404,
// with a few words that lead to the address the wallet printed. Nothing in it depends on the run.
void refuseBareAddress(httplib::Response& res) {
  res.headers.clear();
  res.status = 404;
  res.set_header("Content-Security-Policy", "default-src 'none'");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
  res.set_content(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>QEL Wallet: not found</title></head>\n"
      "<body><h1>Not found</h1>\n<p>This is the QEL wallet, but the address is incomplete. Open the whole address "
      "that the wallet printed when it started, with the part from <code>?t=</code> on. It is new at every start.</p>\n"
      "</body></html>\n",
      "text/html; charset=utf-8");
}

// A GET of the page's own address, with a token that is missing or not this run's.
bool bareAddress(const httplib::Request& req, const Routes& routes) {
  return req.method == "GET" && req.path == "/" && req.get_header_value("Host") == routes.host_address;
}

// The methods whose bodies the library hands to a content reader.
bool readsBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

Decision decide(const httplib::Request& req, const Routes& routes) {
  const std::string query_token = req.get_param_value("t");
  const std::string host = req.get_header_value("Host");
  const std::string token_header = req.get_header_value("X-QEL-Token");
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
  const auto respond = [routes](Decision decision, const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader* read) {
    if (decision == Decision::CallBridge) {
      if (routes->accepted) routes->accepted();
      LimitedBody body;
      if (read != nullptr) {
        (*read)([&body](const char* data, std::size_t size) { return body.Append(data, size); });
      }
      std::optional<bridge::ApiRequest> request = DecodeBody(body.kept());
      if (!request) return refuse(res, 400);
      secureHeaders(res);
      const bridge::ApiReply reply = routes->call(*request);
      res.status = 200;
      res.set_content(bridge::EncodeReply(reply) + "\n", "application/json");
      return;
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
        if (bareAddress(req, *routes)) return refuseBareAddress(res);
        return refuse(res, 404);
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
    respond(decide(req, *routes), req, res, nullptr);
    return httplib::Server::HandlerResponse::Handled;
  });
  const auto with_body = [routes, respond](const httplib::Request& req, httplib::Response& res,
                                           const httplib::ContentReader& read) {
    respond(decide(req, *routes), req, res, &read);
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
