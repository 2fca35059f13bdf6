// The node client: JSON-RPC 2.0 over HTTP POST to one QEL node, with endpoint discovery,
// failover along a list of nodes, and short texts for network failures.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/context.h"
#include "util/error.h"
#include "util/json.h"
#include "winwallet/config.h"

namespace qel::winwallet {

// The error of a node that answered and refused a request; its text is the node's message.
// Recognised with err.is(util::ErrorKind::NodeRefused).
util::Error RPCError(std::string message);
bool IsRPCError(const util::Error& err);

// Total time-out of one HTTP request.
inline constexpr std::chrono::milliseconds kRequestTimeout{20000};
// Longest reply body read; a longer one is cut here.
inline constexpr std::size_t kMaxReplyBytes = 33554432;
// Deepest nesting a reply may have. The deepest record (a list of blocks, each with its list of
// transactions, inside the reply object) is four levels deep.
inline constexpr std::size_t kMaxReplyDepth = 64;
// Values a reply may hold: kReplyBaseValues, plus one for every kReplyBytesPerValue bytes of the
// reply. Real records spend 18 bytes or more on each value; a reply that packs its values
// tighter would become many times its size once parsed and decoded.
inline constexpr std::size_t kReplyBaseValues = 4096;
inline constexpr std::size_t kReplyBytesPerValue = 16;
// Parsing a reply costs many times its size in memory (a dense 32 MiB reply takes over half a
// GiB while it is parsed and decoded). Replies longer than this are parsed one at a time in the
// whole program, so that concurrent calls (a page's polls, a scan's workers) cannot multiply that
// cost; the others wait their turn, or until their context ends.
inline constexpr std::size_t kLargeReplyBytes = std::size_t{1} << 20;
// Longest part of a node's own text (an error message) shown in a message.
inline constexpr std::size_t kMaxNodeTextBytes = 1000;

class Client {
 public:
  using SwitchedFunc = std::function<void(const std::string& old_url, const std::string& new_url)>;
  // Receives the reply's "result" member (nullptr when the reply has none) and decodes it.
  using ResultFunc = std::function<util::Status(const util::Json* result)>;

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // The node that answered last (at first the client's own URL).
  std::string URL() const;
  // The node in use; the same as URL().
  std::string Current() const;
  // Node URLs in failover order, without trailing "/".
  const std::vector<std::string>& Nodes() const { return nodes_; }
  // Called after a call succeeded on another node than the one it started at.
  void SetSwitched(SwitchedFunc switched);
  // Told on the calling thread when a call begins (true) and when it has ended (false), so that
  // a face can show that a node is being waited for.
  using ActivityFunc = std::function<void(bool begins)>;
  void SetActivity(ActivityFunc activity);

  // One JSON-RPC call. params: any JSON value, null for none. result: nullptr when the caller
  // does not want the result. Errors: RPCError when the node refused; the context's error when
  // it ended; else the start node's "cannot reach a QEL node at ..." (or decoding) error.
  util::Status Call(const util::Context& ctx, std::string_view method, const util::Json& params,
                    const ResultFunc& result);
  util::Status Call(const util::Context& ctx, std::string_view method, const util::Json& params) {
    return Call(ctx, method, params, ResultFunc());
  }
  // The result exactly as the node sent it (null when the member is null).
  util::Status Call(const util::Context& ctx, std::string_view method, const util::Json& params,
                    util::Json* raw);
  // The result decoded into a record that has `util::Status from_json(const util::Json&, T&)`.
  // A null result leaves *out empty (T{}); a missing one is a decoding failure.
  template <class T>
  util::Status Call(const util::Context& ctx, std::string_view method, const util::Json& params, T* out) {
    return Call(ctx, method, params, DecodeInto(method, out));
  }

  // The decoder Call uses for a record: method names the call in error texts and must outlive
  // the returned function.
  template <class T>
  static ResultFunc DecodeInto(std::string_view method, T* out) {
    return [out, method](const util::Json* result) -> util::Status {
      if (result == nullptr) return missingResult(method);
      T value{};
      if (!result->is_null()) {
        auto decoded = from_json(*result, value);
        if (!decoded) return badResult(method, decoded.error());
      }
      *out = std::move(value);
      return {};
    };
  }

 private:
  friend std::shared_ptr<Client> NewClient(std::string_view url, const std::vector<std::string>& fallbacks);
  struct Pool;
  struct Attempt;
  explicit Client(std::vector<std::string> nodes);

  static util::Status missingResult(std::string_view method);
  static util::Status badResult(std::string_view method, const util::Error& why);
  // One node: each endpoint in turn until one answers. Returns the endpoint and the outcome.
  util::Status call(const util::Context& ctx, std::string_view method, const util::Json& params,
                    const ResultFunc& result);
  Attempt tryEndpoints(const util::Context& ctx, const std::vector<std::string>& urls, const std::string& body,
                       const ResultFunc& result);

  const std::vector<std::string> nodes_;
  mutable std::mutex mu_;
  std::string url_;     // guarded by mu_
  std::size_t cur_ = 0; // guarded by mu_
  std::string path_;    // guarded by mu_
  SwitchedFunc switched_;  // guarded by mu_
  ActivityFunc activity_;  // guarded by mu_
  std::atomic<std::int64_t> id_{0};
  std::unique_ptr<Pool> pool_;  // HTTP handles with their kept-alive connections
};

// Trims, puts "http://" in front of a text without "://", checks scheme and host, drops
// trailing "/". Error: "a node URL looks like http://<example host>:28181/rpc".
util::Result<std::string> CheckNodeURL(std::string_view text);
// True when queries to this node travel the network in plain text (http to a non-local host,
// or a URL that does not parse).
bool Insecure(std::string_view url);
// The local-host rule used by Insecure, on a host name without port or brackets.
bool isLocal(std::string_view host);
// Endpoint URLs to try for a node URL: the URL itself when it has a path, else +"/rpc" then
// +"/api/rpc".
std::vector<std::string> candidates(std::string_view url);
// Reads one reply body as the client does: nullopt when it is not a JSON object (the client
// then tries the next endpoint); an error when it is nested deeper than kMaxReplyDepth or
// holds more values than its size allows; else the node's refusal as RPCError (its "error"
// member, cut to kMaxNodeTextBytes and with control characters shown escaped), or what result
// made of the "result" member (nullptr when absent). result may be empty.
std::optional<util::Status> DecodeReply(std::string_view body, const Client::ResultFunc& result);
// A client for a node and its fallbacks (trailing "/" removed, the node itself not repeated).
std::shared_ptr<Client> NewClient(std::string_view url, const std::vector<std::string>& fallbacks = {});
// A client for the configured node: with the built-in public list as fallbacks when the node is
// one of them, else alone.
std::shared_ptr<Client> ClientFor(const Config& cfg);
// A node's own text as a message may show it: cut to kMaxNodeTextBytes, on one line, with
// control characters and bidirectional overrides shown escaped.
std::string NodeText(std::string_view text);
// The short text for a transport failure ("no answer" when there is none).
std::string simplifyNetErr(const util::Error* err);

}  // namespace qel::winwallet
