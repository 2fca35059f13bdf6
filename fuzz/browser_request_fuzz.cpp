// The browser-mode server below the socket: the request decision from arbitrary method, path,
// query token and header bytes, and the bridge route's body through the limit and the decoder.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/request_body.h"
#include "host/request_check.h"

namespace {

constexpr std::string_view kHost = "127.0.0.1:40123";
constexpr std::string_view kToken = "00112233445566778899aabbccddeeff0011223344556677";

// Fields are separated by a newline: method, path, query token, Host, X-QEL-Token, Origin, then
// the body (which may hold newlines itself).
std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> fields;
  while (fields.size() < 6) {
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) break;
    fields.push_back(text.substr(0, nl));
    text.remove_prefix(nl + 1);
  }
  fields.resize(6);
  fields.push_back(text);
  return fields;
}

qel::fuzz::Seeds MakeSeeds() {
  const std::string host(kHost), token(kToken);
  return {
      "GET\n/\n" + token + "\n" + host + "\n\n\n",
      "POST\n/api\n\n" + host + "\n" + token + "\nhttp://" + host + "\n" + R"({"id":1,"method":"state"})",
      "POST\n/api\n\n" + host + "\n" + token + "\n\n" + R"({"id":2,"method":"checkAmount","params":{"amount":"1"}} tail)",
      "POST\n/api\n\n" + host + "\n" + token + "\nhttp://evil.example\n{}",
      "POST\n/api/\n\nlocalhost:40123\n" + token + "\n\n[[[[[[",
      "OPTIONS\n/api\n\n" + host + "\n\nnull\n\"text\"",
  };
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel::host;
  const std::vector<std::string_view> f = Split(qel::fuzz::AsText(data, size));
  const RequestFacts facts{.method = f[0], .path = f[1], .query_token = f[2], .host = f[3], .token_header = f[4], .origin = f[5]};
  const ServerIdentity server{.host_address = kHost, .token = kToken};
  const Decision decision = CheckRequest(facts, server);

  // Nothing gets through without the exact host and token, whatever else the bytes say.
  if (decision == Decision::ServePage) {
    qel::fuzz::Check(facts.path == "/" && facts.host == kHost && facts.query_token == kToken, "page without host and token");
  }
  if (decision == Decision::CallBridge) {
    qel::fuzz::Check(facts.path == "/api" && facts.method == "POST" && facts.host == kHost &&
                         facts.token_header == kToken &&
                         (facts.origin.empty() || facts.origin == "http://127.0.0.1:40123"),
                     "bridge call without every check");
  }
  qel::fuzz::Check((decision == Decision::Forbidden || decision == Decision::CallBridge) == (facts.path == "/api"),
                   "/api and only /api is the bridge route");

  // The body arrives in pieces of any size; the decoder sees at most the limit.
  std::string_view body = f[6];
  LimitedBody limited;
  std::size_t piece = 1 + (size % 7);
  while (!body.empty()) {
    const std::size_t n = std::min(piece, body.size());
    limited.Append(body.data(), n);
    body.remove_prefix(n);
    piece = piece * 3 + 1;
  }
  qel::fuzz::Check(limited.kept().size() <= kBodyLimit, "kept more than the limit");
  qel::fuzz::Check(limited.kept() == f[6].substr(0, kBodyLimit), "kept other bytes than the first");
  (void)DecodeBody(limited.kept());
  return 0;
}
