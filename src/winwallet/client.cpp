#include "winwallet/client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "util/quote.h"
#include "util/strings.h"
#include "winwallet/nodes.h"

namespace qel::winwallet {
namespace {

// libcurl's process-wide set-up, done once before the first handle.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle inside its own multi handle. The multi handle owns the connection cache, so
// a connection stays open between requests made with this pair.
struct Handle {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  Handle() {
    globalInit();
    easy = curl_easy_init();
    multi = curl_multi_init();
  }
  ~Handle() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return easy && multi; }
};

// How long the wait for network activity may last before the context is looked at again.
constexpr std::chrono::milliseconds kPollInterval{50};
// Idle handles kept for reuse; more than this many concurrent calls close their extra handles.
constexpr std::size_t kMaxIdleHandles = 16;

// The one turn at parsing a large reply (kLargeReplyBytes).
class LargeReplyTurn {
 public:
  // Waits for the turn; nullopt when the context ended first.
  static std::optional<LargeReplyTurn> take(const util::Context& ctx) {
    Gate& g = gate();
    std::unique_lock lock(g.mu);
    while (g.busy) {
      if (ctx.Err()) return std::nullopt;
      g.cv.wait_for(lock, kPollInterval);
    }
    g.busy = true;
    return LargeReplyTurn();
  }
  LargeReplyTurn(LargeReplyTurn&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  LargeReplyTurn& operator=(LargeReplyTurn&& other) noexcept {
    if (this != &other) {
      release();
      held_ = std::exchange(other.held_, false);
    }
    return *this;
  }
  ~LargeReplyTurn() { release(); }

 private:
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool busy = false;
  };
  static Gate& gate() {
    static Gate g;
    return g;
  }
  LargeReplyTurn() = default;
  void release() {
    if (!std::exchange(held_, false)) return;
    Gate& g = gate();
    {
      std::lock_guard lock(g.mu);
      g.busy = false;
    }
    g.cv.notify_one();
  }
  bool held_ = true;
};

struct Exchange {
  CURLcode code = CURLE_OK;
  std::string error_text;  // libcurl's sentence for a failure
  long status = 0;         // 0 when no response head arrived
  std::string status_line; // e.g. "404 Not Found"
  std::string body;
  bool cut = false;        // the body reached the cap and the rest was not read
  bool aborted = false;    // the context ended during the transfer
};

// libcurl's clock and the context's may disagree by a millisecond: a transfer that timed out
// because the context's deadline was its limit ended with the context, whichever fired first.
void noteDeadline(Exchange& ex, bool deadline_bound) {
  if (deadline_bound && ex.code == CURLE_OPERATION_TIMEDOUT) ex.aborted = true;
}

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  std::size_t room = kMaxReplyBytes - ex->body.size();
  if (n <= room) {
    ex->body.append(data, n);
    return n;
  }
  ex->body.append(data, room);
  ex->cut = true;
  return room;  // short count: libcurl stops the transfer here
}

std::size_t readHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response head (after an interim 100 Continue, say): keep its status text.
    auto space = line.find(' ');
    std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n' || rest.back() == ' ')) rest.remove_suffix(1);
    ex->status_line = NodeText(rest);
  }
  return size * count;
}

std::string reasonFor(long status) {
  switch (status) {
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "";
  }
}

std::string trimSlashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

// The parts of a URL the client needs; nullopt when it does not parse.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // without brackets
  std::string path;    // as written; empty when there is none
};

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A strict reading of "scheme://[user@]host[:port][/path][?query][#fragment]". Anything else,
// control characters, or a host with characters no host name has, does not parse.
std::optional<UrlParts> parseURL(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0 || !isAlpha(text[0])) return std::nullopt;
  UrlParts p;
  for (char c : text.substr(0, sep)) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    p.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::string_view rest = text.substr(sep + 3);
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  p.path = std::string(tail.substr(0, tail.find_first_of("?#")));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);

  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    port = after.empty() ? after : after.substr(1);
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  for (char c : port) {
    if (!isDigit(c)) return std::nullopt;
  }
  for (char c : host) {
    bool ok = isAlpha(c) || isDigit(c) || std::string_view(".-_~%!$&'()*+,;=:").find(c) != std::string_view::npos;
    if (!ok) return std::nullopt;
  }
  p.host = std::string(host);
  return p;
}

bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

// A libcurl failure as the error the rest of the client works with: the short text for the
// failures users meet often, with libcurl's own sentence kept as the cause.
util::Error netError(CURLcode code, const std::string& text) {
  util::Error raw(text.empty() ? curl_easy_strerror(code) : text);
  switch (code) {
    case CURLE_COULDNT_CONNECT: return raw.wrap("connection refused: is the node running and is the port right?");
    case CURLE_COULDNT_RESOLVE_HOST: return raw.wrap("unknown host name");
    case CURLE_OPERATION_TIMEDOUT: return raw.wrap("timed out");
    default: return raw;
  }
}

// Runs one POST on the handle. The wait for the network is cut into short polls so that a
// cancelled or expired context ends the transfer at once.
Exchange post(Handle& h, const util::Context& ctx, const std::string& url, const std::string& body) {
  Exchange ex;
  CURL* e = h.easy;
  curl_easy_reset(e);  // options only; the multi handle keeps the open connections
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");

  auto timeout = kRequestTimeout;
  bool deadline_bound = false;
  if (auto deadline = ctx.Deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - util::Context::Clock::now());
    timeout = std::clamp(left + std::chrono::milliseconds(1), std::chrono::milliseconds(1), timeout);
    deadline_bound = timeout < kRequestTimeout;
  }
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, readHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &ex);
  if (auto parts = parseURL(url); parts && isLoopbackHost(parts->host)) {
    curl_easy_setopt(e, CURLOPT_PROXY, "");  // a proxy from the environment never sees loopback traffic
  }

  bool done = false;
  if (curl_multi_add_handle(h.multi, e) != CURLM_OK) {
    ex.code = CURLE_FAILED_INIT;
    done = true;
  } else {
    // Wakes the poll below the moment the context is cancelled.
    CURLM* multi = h.multi;
    std::stop_callback wake(ctx.Token(), [multi] { curl_multi_wakeup(multi); });
    while (true) {
      int running = 0;
      if (curl_multi_perform(h.multi, &running) != CURLM_OK) {
        ex.code = CURLE_FAILED_INIT;
        break;
      }
      if (running == 0) break;
      if (ctx.Done()) {
        ex.aborted = true;
        break;
      }
      curl_multi_poll(h.multi, nullptr, 0, static_cast<int>(kPollInterval.count()), nullptr);
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(h.multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
        ex.code = msg->data.result;
        done = true;
      }
    }
    curl_multi_remove_handle(h.multi, e);
  }
  if (!done && !ex.aborted && ex.code == CURLE_OK) ex.code = CURLE_RECV_ERROR;
  noteDeadline(ex, deadline_bound);
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &ex.status);
  if (ex.code != CURLE_OK) ex.error_text = errbuf[0] ? errbuf : curl_easy_strerror(ex.code);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return ex;
}

}  // namespace

// Handles are taken for one request and put back afterwards, so concurrent callers each get
// their own handle and sequential calls reuse the same kept-alive connections.
struct Client::Pool {
  std::mutex mu;
  std::vector<std::unique_ptr<Handle>> idle;

  std::unique_ptr<Handle> take() {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        auto h = std::move(idle.back());
        idle.pop_back();
        return h;
      }
    }
    return std::make_unique<Handle>();
  }
  void give(std::unique_ptr<Handle> h) {
    std::lock_guard lock(mu);
    if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(h));
  }
};

struct Client::Attempt {
  std::string url;
  util::Status status;
};

util::Error RPCError(std::string message) { return util::Error(std::move(message), util::ErrorKind::NodeRefused); }

bool IsRPCError(const util::Error& err) { return err.is(util::ErrorKind::NodeRefused); }

Client::Client(std::vector<std::string> nodes)
    : nodes_(std::move(nodes)), url_(nodes_.front()), pool_(std::make_unique<Pool>()) {}

Client::~Client() = default;

std::string Client::URL() const {
  std::lock_guard lock(mu_);
  return url_;
}

std::string Client::Current() const {
  std::lock_guard lock(mu_);
  return nodes_[cur_];
}

void Client::SetSwitched(SwitchedFunc switched) {
  std::lock_guard lock(mu_);
  switched_ = std::move(switched);
}

void Client::SetActivity(ActivityFunc activity) {
  std::lock_guard lock(mu_);
  activity_ = std::move(activity);
}

util::Status Client::Call(const util::Context& ctx, std::string_view method, const util::Json& params,
                          const ResultFunc& result) {
  ActivityFunc activity;
  {
    std::lock_guard lock(mu_);
    activity = activity_;
  }
  if (!activity) return call(ctx, method, params, result);
  activity(true);
  util::Status status = call(ctx, method, params, result);
  activity(false);
  return status;
}

util::Status Client::missingResult(std::string_view method) {
  return util::fail(fmt::format("the node's answer to {} has no result", method));
}

util::Status Client::badResult(std::string_view method, const util::Error& why) {
  return util::fail(why.wrap(fmt::format("the node's answer to {} could not be read: {}", method, why.message())));
}

util::Status Client::Call(const util::Context& ctx, std::string_view method, const util::Json& params,
                          util::Json* raw) {
  return Call(ctx, method, params, ResultFunc([raw, method](const util::Json* result) -> util::Status {
                if (result == nullptr) return missingResult(method);
                // The reply's parsed tree (a local of DecodeReply, not const) is dropped right
                // after this call: taking it, rather than copying, halves the peak of a large reply.
                *raw = std::move(*const_cast<util::Json*>(result));
                return {};
              }));
}

util::Status Client::call(const util::Context& ctx, std::string_view method, const util::Json& params,
                          const ResultFunc& result) {
  util::Json envelope = util::Json::object();
  envelope["id"] = ++id_;
  envelope["jsonrpc"] = "2.0";
  envelope["method"] = std::string(method);
  envelope["params"] = params;
  const std::string body = util::DumpJSON(envelope, {.indent = -1, .escape_html = true});

  std::size_t start;
  std::string known_path;
  {
    std::lock_guard lock(mu_);
    start = cur_;
    known_path = path_;
  }

  std::optional<util::Error> first;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    std::size_t idx = (start + i) % nodes_.size();
    std::vector<std::string> urls =
        (i == 0 && !known_path.empty()) ? std::vector<std::string>{known_path} : candidates(nodes_[idx]);
    Attempt attempt = tryEndpoints(ctx, urls, body, result);
    if (attempt.status) {
      std::string old_url;
      SwitchedFunc switched;
      {
        std::lock_guard lock(mu_);
        // The node this call started at: another call may have moved cur_ on meanwhile, and
        // "X did not answer, using X instead" would be no news.
        old_url = nodes_[start];
        cur_ = idx;
        path_ = attempt.url;
        url_ = nodes_[idx];
        switched = switched_;
      }
      if (idx != start && switched) switched(old_url, nodes_[idx]);
      return {};
    }
    const util::Error& err = attempt.status.error();
    if (ctx.Done() || err.kind() == util::ErrorKind::Cancelled || err.kind() == util::ErrorKind::DeadlineExceeded) {
      return attempt.status;
    }
    if (IsRPCError(err)) return attempt.status;
    if (!first) first = err;
  }
  return util::fail(*first);
}

Client::Attempt Client::tryEndpoints(const util::Context& ctx, const std::vector<std::string>& urls,
                                     const std::string& body, const ResultFunc& result) {
  std::optional<util::Error> last;
  for (const std::string& url : urls) {
    if (auto err = ctx.Err()) return {url, util::fail(*err)};
    auto handle = pool_->take();
    if (!handle->ok()) return {url, util::fail("the HTTP client could not be set up")};
    Exchange ex = post(*handle, ctx, url, body);
    pool_->give(std::move(handle));

    if (ex.aborted) return {url, util::fail(ctx.Err().value_or(util::DeadlineError()))};
    bool read_all = ex.code == CURLE_OK || (ex.code == CURLE_WRITE_ERROR && ex.cut);
    if (!read_all && ex.status == 0) {
      // Nothing came back: the request could not be sent or no response head arrived.
      if (auto err = ctx.Err()) return {url, util::fail(*err)};
      last = netError(ex.code, ex.error_text);
      continue;
    }
    if (ex.status == 404 || ex.status == 405) {
      std::string line = ex.status_line.empty() ? fmt::format("{} {}", ex.status, reasonFor(ex.status)) : ex.status_line;
      last = util::Error(fmt::format("{} answered {}", url, line));
      continue;
    }
    if (!read_all) {
      if (auto err = ctx.Err()) return {url, util::fail(*err)};
      // The head came but the body did not in time: the same "cannot reach" sentence as a node
      // that never answered, and no other endpoint, which would only wait as long again.
      // Other reading failures are returned as they are.
      if (ex.code != CURLE_OPERATION_TIMEDOUT) return {url, util::fail(netError(ex.code, ex.error_text))};
      last = netError(ex.code, ex.error_text);
      break;
    }

    std::optional<LargeReplyTurn> turn;
    if (ex.body.size() > kLargeReplyBytes) {
      turn = LargeReplyTurn::take(ctx);
      if (!turn) return {url, util::fail(ctx.Err().value_or(util::DeadlineError()))};
    }
    std::optional<util::Status> outcome = DecodeReply(ex.body, result);
    ex.body = std::string();  // the reply's text is not kept past its turn
    turn.reset();
    if (!outcome) {
      last = util::Error(fmt::format("{} did not answer with JSON (is this a QEL node?)", url));
      continue;
    }
    return {url, std::move(*outcome)};
  }

  std::string shown = urls.empty() ? std::string() : urls.front();
  if (shown.ends_with("/rpc")) shown.resize(shown.size() - 4);
  if (shown.ends_with("/api/rpc")) shown.resize(shown.size() - 8);
  std::string text = fmt::format("cannot reach a QEL node at {} ({})", shown, simplifyNetErr(last ? &*last : nullptr));
  return {urls.empty() ? std::string() : urls.front(), util::fail(last ? last->wrap(text) : util::Error(text))};
}

std::optional<util::Status> DecodeReply(std::string_view body, const Client::ResultFunc& result) {
  // Only an object can be a reply; anything else is left unparsed.
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || body[first] != '{') return std::nullopt;
  const util::JSONBounds bounds{.max_depth = kMaxReplyDepth,
                                .max_values = kReplyBaseValues + body.size() / kReplyBytesPerValue};
  if (auto within = util::CheckJSONBounds(body, bounds); !within) {
    return util::Status(util::fail(fmt::format("the node's answer was refused: {}, far more than any QEL record",
                                               within.error().message())));
  }
  auto parsed = util::ParseJSON(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const util::Json* error = util::FindKey(*parsed, "error");
  if (error == nullptr || error->is_null()) {
    if (!result) return util::Status{};
    return result(util::FindKey(*parsed, "result"));
  }
  std::string message;
  const util::Json* msg = error->is_object() ? util::FindKey(*error, "message") : nullptr;
  if (msg && msg->is_string() && !msg->get_ref<const std::string&>().empty()) {
    message = NodeText(msg->get_ref<const std::string&>());
  } else if (error->is_string()) {
    message = NodeText(error->get_ref<const std::string&>());
  } else {
    message = NodeText(util::DumpJSON(*error, {.indent = -1, .escape_html = false}));
  }
  return util::Status(util::fail(RPCError(std::move(message))));
}

std::string NodeText(std::string_view text) {
  return util::Visible(util::Clipped(text, kMaxNodeTextBytes));
}

util::Result<std::string> CheckNodeURL(std::string_view text) {
  std::string url(util::TrimSpace(text));
  if (!url.empty() && url.find("://") == std::string::npos) url = "http://" + url;
  auto parts = parseURL(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->host.empty()) {
    return util::fail("a node URL looks like " + ExampleNodeURL());
  }
  return trimSlashes(url);
}

bool isLocal(std::string_view host) {
  if (host == "localhost" || host == "127.0.0.1" || host == "::1") return true;
  if (host.starts_with("192.168.") || host.starts_with("10.")) return true;
  if (!host.starts_with("172.")) return false;
  std::string_view second = host.substr(4);
  second = second.substr(0, second.find('.'));
  if (second.empty() || second.size() > 3) return false;
  int n = 0;
  for (char c : second) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= 16 && n <= 31;
}

bool Insecure(std::string_view url) {
  auto parts = parseURL(url);
  if (!parts) return true;
  if (parts->scheme != "http") return false;
  return !isLocal(parts->host);
}

std::vector<std::string> candidates(std::string_view url) {
  auto parts = parseURL(url);
  if (parts && !parts->path.empty() && parts->path != "/") return {std::string(url)};
  return {std::string(url) + "/rpc", std::string(url) + "/api/rpc"};
}

std::shared_ptr<Client> NewClient(std::string_view url, const std::vector<std::string>& fallbacks) {
  std::vector<std::string> nodes{trimSlashes(url)};
  for (const auto& f : fallbacks) {
    std::string node = trimSlashes(f);
    if (node != nodes.front()) nodes.push_back(std::move(node));
  }
  return std::shared_ptr<Client>(new Client(std::move(nodes)));
}

std::shared_ptr<Client> ClientFor(const Config& cfg) {
  const auto& table = fallbackNodes();
  if (auto it = table.find(cfg.Network); it != table.end()) {
    if (std::find(it->second.begin(), it->second.end(), cfg.Node) != it->second.end()) {
      return NewClient(cfg.Node, it->second);
    }
  }
  return NewClient(cfg.Node);
}

std::string simplifyNetErr(const util::Error* err) {
  if (err == nullptr) return "no answer";
  const std::string& text = err->message();
  auto has = [&](std::string_view part) { return text.find(part) != std::string::npos; };
  if (has("connection refused") || has("actively refused")) {
    return "connection refused: is the node running and is the port right?";
  }
  if (has("no such host")) return "unknown host name";
  // What the TLS library says when the other end answers in plain HTTP, or not in TLS at all.
  if (has("wrong version number") || has("packet length too long") || has("unknown protocol") ||
      has("record layer failure")) {
    return "the node did not speak HTTPS on that port; try http:// instead";
  }
  if (has("Client.Timeout") || has("deadline exceeded") || has("i/o timeout")) return "timed out";
  return text;
}

}  // namespace qel::winwallet
