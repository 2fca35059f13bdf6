/*
 * Serves canned, badly behaved replies to a JSON-RPC client from a small HTTP server on raw
 * sockets, which lets a test control the status line and body byte for byte. HostileShape turns a
 * shape's name into a map from method to RawReply, with "*" as the fallback, and a HostileNode is
 * built from such a map. After Start, one thread accepts connections and gives each its own
 * worker, which reads a request, logs its method, sends the matching reply and closes. mu_ guards
 * the log and the worker list; the stop flag and a wake pipe end the threads, and Stop joins them
 * before closing the descriptors they poll.
 */
#include "testnode/hostile.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "util/json.h"

namespace qel::testnode {
namespace {

// Texts that drive a terminal: clear the screen and home the cursor, put "evil" on the
// clipboard (OSC 52), and turn the rest of the line around (right-to-left override).
constexpr std::string_view kClear = "\x1b[2J\x1b[H";
constexpr std::string_view kClipboard = "\x1b]52;c;ZXZpbA==\x07";
constexpr std::string_view kOverride = "\xe2\x80\xae";
// Markup for a page: an image whose error handler and a script that would each set a global,
// then the start of an isolate that would turn the following text around.
constexpr std::string_view kMarkup =
    R"(<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script><b>bold</b>)"
    "\xe2\x81\xa7";

std::string Repeat(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// "[{},{},...,{}]" of about `bytes` bytes.
std::string WideList(std::size_t bytes) {
  // The last comma is overwritten by the bracket: 9 bytes give "[{},{},{}," and then "[{},{},{}]".
  // At least 3 are needed, or the opening bracket would be the character replaced.
  std::string out = "[" + Repeat("{},", bytes / 3);
  out.back() = ']';
  return out;
}

// Gives the text as a quoted JSON string with its quotes and control characters escaped, so the
// reply stays valid JSON and the client gets the raw text back only after parsing. Insert the
// result without adding quotes.
std::string Json(std::string_view text) { return util::DumpJSON(util::Json(std::string(text)), {.indent = -1}); }

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop drops what went out and goes on.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a signal.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one request (head and Content-Length body); the JSON-RPC method and params, or nullopt.
std::optional<util::Json> ReadRequest(int fd) {
  std::string data;
  char buf[65536];
  std::size_t head_end = std::string::npos;
  std::size_t want = 0;
  for (;;) {
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::string head = data.substr(0, head_end);
        // Header names are case-insensitive, so the head is lowered before the search. The 15
        // below is the length of "content-length:", and strtoull skips the space after it.
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto at = head.find("content-length:");
        if (at != std::string::npos) want = std::strtoull(head.c_str() + at + 15, nullptr, 10);
        // From here on head_end is where the body starts. With a blank line found at 100 and a
        // Content-Length of 40, it becomes 104 and reading ends once 144 bytes are in. Without the
        // header, want stays 0 and the body counts as empty.
        head_end += 4;
      }
    }
    if (head_end != std::string::npos && data.size() >= head_end + want) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    data.append(buf, static_cast<std::size_t>(n));
  }
  auto parsed = util::ParseJSON(std::string_view(data).substr(head_end, want));
  // A body that is not a JSON object still gets an answer: the empty object has no method, so the
  // lookup falls to "*". Only a connection that ends early gives nullopt.
  if (!parsed || !parsed->is_object()) return util::Json::object();
  return *parsed;
}

// For the page: every text a node controls carries `evil`: the node's name and fee, transaction ids, senders,
// block hashes and proofs, and every error message; getinfo names the network `network`.
// "$ADDRESS" in getbalance: the address asked for.
std::map<std::string, RawReply> TextShape(const std::string& evil, const std::string& network, std::string_view victim) {
  // Values with hostile text go through Json, which adds their quotes; the address is placed
  // between literal quotes and so must need no escaping. Doubled braces are fmt's escape for
  // single ones.
  std::map<std::string, RawReply> r;
  const std::string address(victim);
  r["getinfo"].body = ResultBody(fmt::format(
      R"({{"network":{},"height":3,"tip":{},"tip_time":{},"peers":1}})", Json(network), Json("tip" + evil),
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()));
  r["getnodeinfo"].body = ResultBody(fmt::format(
      R"({{"network":"mainnet","name":{},"fee_address":"0x00000000000000000000000000000000000000ff","tx_fee":{},"tx_fee_units":1000}})",
      Json("node" + evil), Json("0.00001" + evil)));
  r["getbalance"].body = ResultBody(R"({"address":"$ADDRESS","balance":500000000,"nonce":0})");
  r["getmempool"].body = ResultBody(fmt::format(R"([{{"id":{},"from":{},"to":"{}","amount":7,"fee":1,"nonce":0}}])",
                                                Json("ab" + evil), Json("0xfrom" + evil), address));
  r["getrecent"].body = ResultBody(fmt::format(
      R"([{{"hash":{},"height":3,"time":1794268800,"proof":{},"rewards":[{{"to":"{}","amount":9}}],"txs":[{{"id":{},"from":{},"to":"{}","amount":1,"fee":1,"nonce":0}}]}}])",
      Json("aa" + evil), Json("proof" + evil), address, Json("cd" + evil), Json("0xfrom" + evil), address));
  r["*"].body = ErrorBody(fmt::format(R"({{"code":-1,"message":{}}})", Json("refused" + evil)));
  return r;
}

}  // namespace

std::string ResultBody(std::string_view result_json) {
  // The argument is pasted in unchecked, which is what allows oversized or deeply nested values.
  // The id is fixed at 1 whatever the request carried.
  return fmt::format(R"({{"jsonrpc":"2.0","id":1,"result":{}}})", result_json);
}

std::string ErrorBody(std::string_view error_json) {
  return fmt::format(R"({{"jsonrpc":"2.0","id":1,"error":{}}})", error_json);
}

std::optional<std::map<std::string, RawReply>> HostileShape(std::string_view name, std::string_view victim) {
  std::map<std::string, RawReply> r;
  if (name == "deep") {
    // Only about 200 kB, but nested 100000 levels deep, which strains a parser that recurses once
    // per level.
    r["*"].body = ResultBody(Repeat("[", 100000) + Repeat("]", 100000));
  } else if (name == "deep-error") {
    r["*"].body = ErrorBody(Repeat("[", 40000) + Repeat("]", 40000));
  } else if (name == "wide") {
    // The 64 bytes held back leave room for the envelope, so the whole body stays just under 32
    // MiB. Each `"a":{},` is 7 bytes, which makes about 4.8 million members, all under the same
    // key.
    constexpr std::size_t kBytes = 32u << 20;
    r["*"].body = ResultBody(WideList(kBytes - 64));
    std::string members = "{" + Repeat("\"a\":{},", (kBytes - 64) / 7);
    members.back() = '}';
    r["getinfo"].body = ResultBody(members);
  } else if (name == "dense") {
    // The most a reply may hold: 32 MiB of small records packed just loosely enough (17 bytes
    // a value) to be accepted, as every list; the heaviest reply a wallet has to take.
    constexpr std::size_t kBytes = (32u << 20) - 64;
    // One record is 34 bytes with its comma and holds two values, the object and its string, hence
    // 17 bytes a value; about 987,000 records fit.
    const std::string item = R"({"id":"0123456789abcdefghijklmn"},)";
    std::string list = "[" + Repeat(item, kBytes / item.size());
    list.back() = ']';
    r["*"].body = ResultBody(list);
  } else if (name == "long-error") {
    r["*"].body = ErrorBody(fmt::format(R"({{"code":-1,"message":{}}})", Json(Repeat("x", 30u << 20))));
  } else if (name == "terminal") {
    const std::string evil = fmt::format("{}{}{}", kClear, kClipboard, kOverride);
    const std::string address(victim);
    r["getinfo"].body =
        ResultBody(fmt::format(R"({{"network":{},"height":3,"peers":1}})", Json("mainnet" + evil)));
    r["getnodeinfo"].body = ResultBody(fmt::format(
        R"({{"network":"mainnet","name":{},"fee_address":"0x00000000000000000000000000000000000000ff","tx_fee":{},"tx_fee_units":1000}})",
        Json("node" + evil), Json("0.00001" + evil)));
    // "$ADDRESS": the address asked for.
    r["getbalance"].body = ResultBody(R"({"address":"$ADDRESS","balance":5,"nonce":0})");
    r["getmempool"].body = ResultBody(fmt::format(R"([{{"id":{},"from":{},"to":"{}","amount":7,"fee":1,"nonce":0}}])",
                                                  Json("ab" + evil), Json("0xfrom" + evil), address));
    r["getrecent"].body = ResultBody(fmt::format(
        R"([{{"hash":"aa","height":3,"time":1794268800,"proof":{},"rewards":[{{"to":"{}","amount":9}}],"txs":[{{"id":"cd","from":{},"to":"{}","amount":1,"fee":1,"nonce":0}}]}}])",
        Json("proof" + evil), address, Json("0xfrom" + evil), address));
    r["*"].body = ErrorBody(fmt::format(R"({{"code":-1,"message":{}}})", Json("refused" + evil)));
  } else if (name == "markup" || name == "markup-fee") {
    // markup-fee reports an honest network name, so that sends get as far as a plan, which
    // shows the node's name and fee.
    const std::string evil = fmt::format("{}{}", kMarkup, kOverride);
    r = TextShape(evil, name == "markup" ? "mainnet" + evil : "mainnet", victim);
  } else if (name == "reason") {
    // A status line has no escaping, so the control bytes go out raw in the reason phrase. A head
    // must end without a line break, because serve appends the one before Content-Length.
    r["*"].head = fmt::format("HTTP/1.1 404 Not{}{}{}Found\r\nContent-Type: text/plain", kClear, kClipboard, kOverride);
    r["*"].body = "no";
  } else if (name == "stall-body") {
    r["*"].head = "HTTP/1.1 200 OK\r\nContent-Type: application/json";
    r["*"].body = ResultBody("{}");
    r["*"].stall = true;
  } else if (name == "height") {
    // The height is the largest 64-bit unsigned value, so a client that adds 1 to it wraps round
    // to 0.
    r["getinfo"].body = ResultBody(R"({"network":"mainnet","height":18446744073709551615,"peers":1})");
    r["*"].body = ResultBody("null");
  } else {
    return std::nullopt;
  }
  return r;
}

// Keep this list in step with the branches of HostileShape, which returns nullopt for a name it
// does not know.
std::vector<std::string> HostileShapeNames() {
  return {"deep", "deep-error", "wide", "dense", "long-error", "terminal", "markup", "markup-fee", "reason", "stall-body", "height"};
}

HostileNode::HostileNode(std::map<std::string, RawReply> replies) : replies_(std::move(replies)) {}

HostileNode::~HostileNode() { Stop(); }

util::Status HostileNode::Start(int port) {
  ::signal(SIGPIPE, SIG_IGN);
  // The pipe has to exist before the accept thread starts, since that thread polls its read end.
  // If a later step fails, the descriptors already opened are left for Stop to close.
  if (::pipe(wake_) != 0) return util::fail("pipe failed");
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return util::fail("socket failed");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0) {
    return util::fail(fmt::format("cannot listen on 127.0.0.1:{}: {}", port, std::strerror(errno)));
  }
  // With port 0 the system picks a free port, so the bound one is read back for RPCURL to report.
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  accept_thread_ = std::thread([this] {
    for (;;) {
      // Built afresh each round so that revents starts at zero: after an interrupted poll both
      // tests below then fail and the loop simply polls again.
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (stopping_ || (fds[1].revents & POLLIN)) return;
      if (!(fds[0].revents & POLLIN)) continue;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mu_);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  });
  return {};
}

void HostileNode::Stop() {
  // Only the first call does the work, so an explicit Stop followed by the destructor is fine. The
  // flag is not reset, so a stopped node cannot serve again.
  if (stopping_.exchange(true)) return;
  // Nobody reads this byte, so the pipe stays readable and the one write wakes the accept thread
  // and every stalled worker.
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
  // Joined before the workers are collected, so none can be added after the swap.
  if (accept_thread_.joinable()) accept_thread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    // The threads are moved out and joined without the lock, because a worker takes mu_ to log its
    // method and joining while holding it could deadlock.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  for (int fd : {listen_fd_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

std::string HostileNode::RPCURL() const { return fmt::format("http://127.0.0.1:{}/rpc", port_); }

std::vector<std::string> HostileNode::Methods() const {
  std::lock_guard lock(mu_);
  return methods_;
}

const RawReply& HostileNode::replyFor(const std::string& method) const {
  auto it = replies_.find(method);
  if (it == replies_.end()) it = replies_.find("*");
  // Static because a reference is returned; the map's entries are likewise not changed while
  // workers hold references to them, so no lock is taken.
  static const RawReply kNone{.head = "HTTP/1.1 404 Not Found", .body = "", .stall = false};
  return it == replies_.end() ? kNone : it->second;
}

void HostileNode::serve(int fd) {
  while (!stopping_) {
    auto request = ReadRequest(fd);
    if (!request) break;
    std::string method;
    std::string address;
    if (const util::Json* m = util::FindKey(*request, "method"); m && m->is_string()) method = m->get<std::string>();
    if (const util::Json* p = util::FindKey(*request, "params"); p && p->is_object()) {
      if (const util::Json* a = util::FindKey(*p, "address"); a && a->is_string()) address = a->get<std::string>();
    }
    {
      std::lock_guard lock(mu_);
      // Logged before anything is sent, so a client that has its answer will find the method in
      // Methods(). A request without a method is logged as an empty string.
      methods_.push_back(method);
    }
    const RawReply& reply = replyFor(method);
    std::string body = reply.body;
    for (auto at = body.find("$ADDRESS"); at != std::string::npos; at = body.find("$ADDRESS", at)) {
      body.replace(at, 8, address);
    }
    // Built after the substitution so that the length matches what is sent: replacing the
    // 8-character marker with a 42-character address adds 34 bytes.
    std::string head = fmt::format("{}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", reply.head, body.size());
    if (reply.stall) {
      SendAll(fd, head);
      // The head has promised a body that is not sent; the worker holds the connection open until
      // Stop writes to the pipe, and polls again only if a signal interrupts it.
      pollfd p{wake_[0], POLLIN, 0};
      while (!stopping_ && ::poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      break;
    }
    SendAll(fd, head);
    SendAll(fd, body);
    break;
  }
  ::close(fd);
}

}  // namespace qel::testnode
