#include "testnode/testnode.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <expected>

#include "core/params.h"
#include "core/tx.h"
#include "util/hex.h"

namespace qel::testnode {
namespace {

// A JSON-RPC refusal: the "error" member's code and message.
struct Refusal {
  int code;
  std::string message;
};
using Answer = std::expected<util::Json, Refusal>;

Refusal invalidParams(std::string what) { return Refusal{-32602, "invalid params: " + what}; }

std::optional<core::Address> addressParam(const util::Json& params, const char* key) {
  const util::Json* v = util::FindKey(params, key);
  if (!v || !v->is_string()) return std::nullopt;
  auto a = core::ParseAddress(v->get<std::string>());
  if (!a) return std::nullopt;
  return *a;
}

std::optional<core::Tx> decodeHexTx(const util::Json& v) {
  if (!v.is_string()) return std::nullopt;
  auto bytes = util::HexDecode(v.get<std::string>());
  if (!bytes) return std::nullopt;
  auto tx = core::DecodeTx(*bytes);
  if (!tx) return std::nullopt;
  return *tx;
}

util::Json txJSON(const ChainTx& tx) {
  return util::Json{{"id", util::HexEncode(tx.ID)}, {"from", tx.From.String()}, {"to", tx.To.String()},
                    {"amount", tx.Amount},          {"fee", tx.Fee},             {"nonce", tx.Nonce}};
}

std::string statusText(int status) {
  switch (status) {
    case 404: return "404 page not found";
    case 405: return "405 method not allowed";
    default: return fmt::format("status {}", status);
  }
}

// Set by a handler that wants its connection reset instead of answered.
thread_local bool t_reset_connection = false;

// A plain socket as httplib's stream; writes stop once a reset was asked for. httplib reads a
// request's head a byte at a time, so reads are served from a buffer filled by one recv: without
// it every byte of a request costs a poll and a recv, and a history scan's thousands of small
// requests per second make the node, not the wallet, the slow end.
class SocketStream final : public httplib::Stream {
 public:
  explicit SocketStream(int fd) : fd_(fd) {
    timeval tv{5, 0};  // a peer that stops reading must not hold a worker for ever
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  bool is_readable() const override { return begin_ < end_ || wait(POLLIN); }
  bool is_writable() const override { return !t_reset_connection; }
  ssize_t read(char* p, size_t n) override {
    if (begin_ == end_ && !fill()) return -1;
    std::size_t take = std::min(n, end_ - begin_);
    std::memcpy(p, buffer_ + begin_, take);
    begin_ += take;
    return static_cast<ssize_t>(take);
  }
  ssize_t write(const char* p, size_t n) override {
    return is_writable() ? ::send(fd_, p, n, MSG_NOSIGNAL) : -1;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, remote_, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, local_, ip, port); }
  int socket() const override { return fd_; }
  // Bytes of a next request already read (a client that sends before the reply came).
  bool buffered() const { return begin_ < end_; }

 private:
  // One recv into the empty buffer: at once if data is waiting, else after up to 5 s of waiting.
  bool fill() {
    begin_ = end_ = 0;
    ssize_t got = ::recv(fd_, buffer_, sizeof buffer_, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait(POLLIN)) {
      got = ::recv(fd_, buffer_, sizeof buffer_, MSG_DONTWAIT);
    }
    if (got <= 0) return false;
    end_ = static_cast<std::size_t>(got);
    return true;
  }
  bool wait(short events) const {
    pollfd p{fd_, events, 0};
    return ::poll(&p, 1, 5000) > 0;
  }
  // The addresses are asked for on every request; a connection's never change.
  using Endpoint = std::optional<std::pair<std::string, int>>;
  template <class F>
  void address(F get, Endpoint& cached, std::string& ip, int& port) const {
    if (!cached) {
      cached.emplace();
      sockaddr_in a{};
      socklen_t len = sizeof a;
      char text[INET_ADDRSTRLEN] = {0};
      if (get(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET) {
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        cached->first = text;
        cached->second = ntohs(a.sin_port);
      }
    }
    ip = cached->first;
    port = cached->second;
  }
  int fd_;
  char buffer_[16384];
  std::size_t begin_ = 0, end_ = 0;
  mutable Endpoint remote_, local_;
};

}  // namespace

// httplib's server with the connection loop of our own: it counts the connections it accepts,
// lets a handler reset its connection, and ends idle kept-alive connections as soon as the node
// stops instead of after their time-out.
class NodeServer final : public httplib::Server {
 public:
  explicit NodeServer(const std::atomic<bool>& stopping) : stopping_(stopping) {}
  std::atomic<std::size_t> accepted{0};

 private:
  bool process_and_close_socket(int sock) override {
    accepted++;
    int one = 1;  // replies go out in pieces; don't let them wait for acknowledgements
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SocketStream stream(sock);
    while (!stopping_) {
      pollfd p{sock, POLLIN, 0};
      int ready = stream.buffered() ? 1 : ::poll(&p, 1, 50);
      if (ready < 0) break;
      if (ready == 0) continue;
      t_reset_connection = false;
      bool closed = false;
      bool ok = process_request(stream, false, closed, [](httplib::Request&) {});
      if (t_reset_connection) {
        linger lg{1, 0};  // close() now sends a reset
        ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        break;
      }
      if (!ok || closed) break;
    }
    t_reset_connection = false;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }
  const std::atomic<bool>& stopping_;
};

std::string CoinText(std::uint64_t units) {
  std::string text = fmt::format("{}.{:08d}", units / 100000000, units % 100000000);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

Fault Fault::HTTPStatus(int status, std::string body) {
  return Fault{.kind = Kind::Status, .status = status, .body = std::move(body)};
}
Fault Fault::HTML() {
  return Raw("<!DOCTYPE html><html><head><title>Welcome</title></head><body>It works!</body></html>", "text/html");
}
Fault Fault::Raw(std::string body, std::string content_type) {
  return Fault{.kind = Kind::Body, .body = std::move(body), .content_type = std::move(content_type)};
}
Fault Fault::WrongResult(util::Json value) { return Fault{.kind = Kind::Result, .value = std::move(value)}; }
Fault Fault::ErrorMember(util::Json value) { return Fault{.kind = Kind::Error, .value = std::move(value)}; }
Fault Fault::Reply(util::Json value) { return Fault{.kind = Kind::Envelope, .value = std::move(value)}; }
Fault Fault::HugeBody(std::size_t bytes) { return Fault{.kind = Kind::Huge, .size = bytes}; }
Fault Fault::StallForever() { return Fault{.kind = Kind::Stall}; }
Fault Fault::DelayBy(std::chrono::milliseconds delay) { return Fault{.kind = Kind::Delay, .delay = delay}; }
Fault Fault::CutMidBody() { return Fault{.kind = Kind::CutOff}; }
Fault Fault::RedirectTo(std::string location) { return Fault{.kind = Kind::Redirect, .location = std::move(location)}; }
Fault Fault::ResetConnection() { return Fault{.kind = Kind::Reset}; }

TestNode::TestNode(Options options)
    : options_(std::move(options)), chain_(*core::ParamsFor("mainnet"), options_.genesis_time, options_.genesis_tag) {}

TestNode::~TestNode() { Stop(); }

util::Status TestNode::Start(int port) {
  if (server_) return util::fail("the test node is already running");
  // A client that goes away while a reply is written must not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  server_ = std::make_unique<NodeServer>(stopping_);
  const std::size_t threads = options_.threads;
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server_->set_keep_alive_max_count(std::numeric_limits<int>::max());
  server_->set_keep_alive_timeout(30);
  auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Post(".*", h);
  server_->Get(".*", h);
  server_->Put(".*", h);
  server_->Delete(".*", h);
  server_->Patch(".*", h);
  server_->Options(".*", h);

  // httplib listens with a queue of 5: clients that open several connections at once (a history
  // scan opens eight) would see the rest dropped and retried a second later. Keep the socket to
  // listen again with the system's full queue once it is bound.
  auto listen_fd = std::make_shared<int>(-1);
  server_->set_socket_options([listen_fd](socket_t sock) {
    httplib::default_socket_options(sock);
    *listen_fd = sock;
  });
  int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                        : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound > 0 && *listen_fd >= 0) ::listen(*listen_fd, SOMAXCONN);
  if (bound <= 0) {
    server_.reset();
    return util::fail(fmt::format("the test node cannot listen on 127.0.0.1 port {}", port));
  }
  port_ = bound;
  stopping_ = false;
  serve_thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server that runs, so Start returns once it does.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server_->is_running()) {
    Stop();
    return util::fail("the test node could not start serving");
  }

  return {};
}

void TestNode::Stop() {
  {
    std::lock_guard lock(stop_mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (server_) {
    server_->stop();
    if (serve_thread_.joinable()) serve_thread_.join();
    server_.reset();
  }
}

std::string TestNode::URL() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::string TestNode::RPCURL() const {
  std::lock_guard lock(mu_);
  return URL() + (options_.paths.empty() ? std::string() : options_.paths.front());
}

void TestNode::Fund(const core::Address& address, std::uint64_t units) {
  std::lock_guard lock(mu_);
  chain_.Fund(address, units);
}
std::uint64_t TestNode::Mine(std::uint64_t blocks, const core::Address& miner) {
  std::lock_guard lock(mu_);
  return chain_.Mine(blocks, miner);
}
std::uint64_t TestNode::BuildChain(std::uint64_t blocks, const BuildOptions& options) {
  std::lock_guard lock(mu_);
  return chain_.Build(blocks, options);
}
std::uint64_t TestNode::Height() const {
  std::lock_guard lock(mu_);
  return chain_.Height();
}
AccountState TestNode::Account(const core::Address& address) const {
  std::lock_guard lock(mu_);
  return chain_.Account(address);
}
std::uint64_t TestNode::NextNonce(const core::Address& address) const {
  std::lock_guard lock(mu_);
  return chain_.NextNonce(address);
}
std::vector<ChainTx> TestNode::Mempool() const {
  std::lock_guard lock(mu_);
  return chain_.Mempool();
}
std::optional<Block> TestNode::BlockAt(std::uint64_t height) const {
  std::lock_guard lock(mu_);
  if (height > chain_.Height()) return std::nullopt;
  return chain_.At(height);
}

void TestNode::SetNetwork(std::string network) {
  std::lock_guard lock(mu_);
  options_.network = std::move(network);
}
void TestNode::SetSendFee(std::uint64_t units, std::string fee_address) {
  std::lock_guard lock(mu_);
  options_.send_fee = units;
  options_.fee_address = std::move(fee_address);
}
void TestNode::SetNodeInfoSupported(bool supported) {
  std::lock_guard lock(mu_);
  options_.nodeinfo_supported = supported;
}
void TestNode::SetAutoMine(bool on, const core::Address& miner) {
  std::lock_guard lock(mu_);
  options_.auto_mine = on;
  options_.miner = miner;
}
void TestNode::SetPaths(std::vector<std::string> paths) {
  std::lock_guard lock(mu_);
  options_.paths = std::move(paths);
}
void TestNode::SetPathStatus(std::string path, int status) {
  std::lock_guard lock(mu_);
  path_status_[std::move(path)] = status;
}
void TestNode::SetFault(std::string method, Fault fault) {
  std::lock_guard lock(mu_);
  faults_[std::move(method)] = std::move(fault);
}
void TestNode::ClearFaults() {
  std::lock_guard lock(mu_);
  faults_.clear();
  failing_heights_.clear();
  height_faults_.clear();
  path_status_.clear();
}
void TestNode::FaultHeight(std::uint64_t height, Fault fault) {
  std::lock_guard lock(mu_);
  height_faults_[height] = std::move(fault);
}
void TestNode::FailHeight(std::uint64_t height, int times) {
  std::lock_guard lock(mu_);
  failing_heights_[height] = times;
}

std::vector<LogEntry> TestNode::Requests() const {
  std::lock_guard lock(mu_);
  return log_;
}
std::size_t TestNode::RequestCount(std::string_view method) const {
  std::lock_guard lock(mu_);
  return static_cast<std::size_t>(
      std::count_if(log_.begin(), log_.end(), [&](const LogEntry& e) { return e.method == method; }));
}
std::size_t TestNode::Connections() const { return server_ ? server_->accepted.load() : 0; }
void TestNode::ClearLog() {
  std::lock_guard lock(mu_);
  log_.clear();
  if (server_) server_->accepted = 0;
}

// Called with mu_ held.
std::optional<Fault> TestNode::takeFault(const std::string& method, const util::Json& params) {
  if (method == "getblock" && params.is_object()) {
    const util::Json* h = util::FindKey(params, "height");
    if (h && h->is_number_unsigned()) {
      if (auto it = height_faults_.find(h->get<std::uint64_t>()); it != height_faults_.end()) {
        Fault f = it->second;
        if (it->second.times > 0 && --it->second.times == 0) height_faults_.erase(it);
        return f;
      }
    }
  }
  for (const std::string& key : {method, std::string("*")}) {
    auto it = faults_.find(key);
    if (it == faults_.end()) continue;
    Fault f = it->second;
    if (it->second.times > 0 && --it->second.times == 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

void TestNode::handle(const httplib::Request& req, httplib::Response& res) {
  auto parsed = util::ParseJSON(req.body);
  util::Json request = parsed ? *parsed : util::Json();
  LogEntry entry;
  entry.path = req.path;
  entry.body = req.body;
  entry.remote = fmt::format("{}:{}", req.remote_addr, req.remote_port);
  if (request.is_object()) {
    if (auto m = request.find("method"); m != request.end() && m->is_string()) entry.method = m->get<std::string>();
    if (auto p = request.find("params"); p != request.end()) entry.params = *p;
    if (auto i = request.find("id"); i != request.end()) entry.id = *i;
  }

  std::optional<Fault> fault;
  int status = 0;
  {
    std::lock_guard lock(mu_);
    log_.push_back(entry);
    const auto& paths = options_.paths;
    if (auto it = path_status_.find(req.path); it != path_status_.end()) {
      status = it->second;
    } else if (std::find(paths.begin(), paths.end(), req.path) == paths.end()) {
      status = 404;
    } else if (req.method != "POST") {
      status = 405;
    } else {
      fault = takeFault(entry.method, entry.params);
    }
  }
  if (status != 0) {
    res.status = status;
    res.set_content(statusText(status) + "\n", "text/plain");
    return;
  }
  answer(request, res, fault);
}

void TestNode::answer(const util::Json& request, httplib::Response& res, const std::optional<Fault>& fault) {
  util::Json id = request.is_object() && request.contains("id") ? request["id"] : util::Json();
  auto envelope = [&](const char* member, util::Json value) {
    util::Json reply{{"jsonrpc", "2.0"}, {"id", id}};
    reply[member] = std::move(value);
    res.set_content(util::DumpJSON(reply, {.indent = -1, .escape_html = false}), "application/json");
  };

  if (fault) {
    using K = Fault::Kind;
    switch (fault->kind) {
      case K::Status:
        res.status = fault->status;
        res.set_content(fault->body, "text/plain");
        return;
      case K::Body:
        res.set_content(fault->body, fault->content_type.c_str());
        return;
      case K::Result:
        envelope("result", fault->value);
        return;
      case K::Error:
        envelope("error", fault->value);
        return;
      case K::Envelope:
        res.set_content(util::DumpJSON(fault->value, {.indent = -1, .escape_html = false}), "application/json");
        return;
      case K::Huge: {
        std::string head = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"";
        std::string body = head;
        body.resize(std::max(fault->size, head.size() + 2) - 2, 'a');
        body += "\"}";
        res.set_content(std::move(body), "application/json");
        return;
      }
      case K::Stall: {
        auto started = std::make_shared<bool>(false);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        res.set_chunked_content_provider("application/json", [this, started, deadline](std::size_t, httplib::DataSink& sink) {
          if (!*started) {
            *started = true;
            const std::string head = "{\"jsonrpc\":\"2.0\",\"result\":";
            return sink.write(head.data(), head.size());
          }
          std::unique_lock lock(stop_mu_);
          stop_cv_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_.load(); });
          if (stopping_ || std::chrono::steady_clock::now() > deadline) return false;
          return sink.write(" ", 1);  // white space keeps the reply open without ending it
        });
        return;
      }
      case K::Delay: {
        std::unique_lock lock(stop_mu_);
        stop_cv_.wait_for(lock, fault->delay, [this] { return stopping_.load(); });
        break;  // then answer normally
      }
      case K::CutOff:
        res.set_chunked_content_provider("application/json", [sent = false](std::size_t, httplib::DataSink& sink) mutable {
          if (sent) return false;  // ends the connection without the closing chunk
          sent = true;
          const std::string part = "{\"jsonrpc\":\"2.0\",\"result\":{\"network\":";
          return sink.write(part.data(), part.size());
        });
        return;
      case K::Redirect:
        res.set_redirect(fault->location, 302);
        return;
      case K::Reset:
        t_reset_connection = true;
        return;
    }
  }

  if (!request.is_object()) {
    util::Json reply{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "parse error"}}}};
    res.set_content(util::DumpJSON(reply, {.indent = -1, .escape_html = false}), "application/json");
    return;
  }
  const util::Json* method = util::FindKey(request, "method");
  const util::Json* params = util::FindKey(request, "params");
  util::Json result;
  {
    std::lock_guard lock(mu_);
    result = dispatch(method && method->is_string() ? method->get<std::string>() : std::string(),
                      params ? *params : util::Json());
  }
  if (result.contains("error")) envelope("error", result["error"]);
  else envelope("result", result["result"]);
}

util::Json TestNode::blockJSON(const Block& b) const {
  util::Json rewards = util::Json::array();
  if (b.Height > 0) rewards.push_back({{"to", b.Miner.String()}, {"amount", b.Reward}});
  util::Json txs = util::Json::array();
  for (const auto& tx : b.Txs) txs.push_back(txJSON(tx));
  return util::Json{{"hash", util::HexEncode(b.Hash)},
                    {"height", b.Height},
                    {"time", b.Time},
                    {"proof", fmt::format("testnode:{}:{}", b.Height, util::HexEncode(std::span(b.Hash).first(8)))},
                    {"rewards", std::move(rewards)},
                    {"txs", std::move(txs)}};
}

// Called with mu_ held. Returns {"result": ...} or {"error": {"code", "message"}}.
util::Json TestNode::dispatch(const std::string& method, const util::Json& params) {
  auto run = [&]() -> Answer {
    const Block& tip = chain_.Tip();
    if (method == "getinfo") {
      const auto& p = chain_.Params();
      return util::Json{{"network", options_.network},
                        {"height", chain_.Height()},
                        {"tip", util::HexEncode(tip.Hash)},
                        {"tip_time", static_cast<std::uint64_t>(tip.Time)},
                        {"difficulty", p.MinDifficulty},
                        {"hashrate", p.TargetSpacing ? p.MinDifficulty / p.TargetSpacing : 0},
                        {"supply", chain_.Supply()},
                        {"reward", chain_.RewardAt(chain_.Height() + 1)},
                        {"mempool", chain_.Mempool().size()},
                        {"peers", options_.peers}};
    }
    if (method == "getnodeinfo") {
      if (!options_.nodeinfo_supported) return std::unexpected(Refusal{-32601, "method not found"});
      return util::Json{{"network", options_.network},
                        {"height", chain_.Height()},
                        {"version", "qel-testnode 1.0"},
                        {"name", "qel-testnode"},
                        {"fee_address", options_.fee_address},
                        {"tx_fee", CoinText(options_.send_fee)},
                        {"tx_fee_units", options_.send_fee},
                        {"block_fee_percent", "0"}};
    }
    if (method == "getbalance") {
      auto address = addressParam(params, "address");
      if (!address) return std::unexpected(invalidParams("\"address\" must be an address"));
      AccountState a = chain_.Account(*address);
      return util::Json{{"address", address->String()},
                        {"balance", a.Balance},
                        {"immature", a.Immature},
                        {"nonce", chain_.NextNonce(*address)}};
    }
    if (method == "getmempool") {
      util::Json list = util::Json::array();
      for (const auto& tx : chain_.Mempool()) list.push_back(txJSON(tx));
      return list;
    }
    if (method == "getrecent") {
      const util::Json* count = util::FindKey(params, "count");
      if (!count || !count->is_number_integer()) return std::unexpected(invalidParams("\"count\" must be a number"));
      std::int64_t n = count->get<std::int64_t>();
      util::Json list = util::Json::array();
      for (std::uint64_t h = chain_.Height() + 1; h > 0 && n > 0; --h, --n) list.push_back(blockJSON(chain_.At(h - 1)));
      return list;
    }
    if (method == "getblock") {
      const util::Json* height = util::FindKey(params, "height");
      if (!height || !height->is_number_unsigned()) return std::unexpected(invalidParams("\"height\" must be a block height"));
      std::uint64_t h = height->get<std::uint64_t>();
      if (auto it = failing_heights_.find(h); it != failing_heights_.end() && it->second > 0) {
        if (--it->second == 0) failing_heights_.erase(it);
        return std::unexpected(Refusal{-32000, fmt::format("block {} is not available right now", h)});
      }
      if (h > chain_.Height()) return std::unexpected(Refusal{-32000, fmt::format("block {} not found", h)});
      return blockJSON(chain_.At(h));
    }
    if (method == "sendrawtransaction" || method == "sendrawtransactions") {
      bool single = method == "sendrawtransaction";
      std::vector<core::Tx> txs;
      if (single) {
        const util::Json* hex = util::FindKey(params, "tx");
        auto tx = hex ? decodeHexTx(*hex) : std::nullopt;
        if (!tx) return std::unexpected(invalidParams("\"tx\" must be a signed transaction in hex"));
        txs.push_back(*tx);
      } else {
        const util::Json* list = util::FindKey(params, "txs");
        if (!list || !list->is_array() || list->empty()) {
          return std::unexpected(invalidParams("\"txs\" must be a list of signed transactions in hex"));
        }
        for (const auto& item : *list) {
          auto tx = decodeHexTx(item);
          if (!tx) return std::unexpected(invalidParams("\"txs\" must be a list of signed transactions in hex"));
          txs.push_back(*tx);
        }
      }
      SendFee fee{options_.send_fee, std::nullopt};
      if (auto a = core::ParseAddress(options_.fee_address)) fee.Address = *a;
      auto ids = chain_.Submit(txs, fee);
      if (!ids) return std::unexpected(Refusal{-32000, ids.error().message()});
      if (options_.auto_mine) chain_.Mine(1, options_.miner);
      if (single) return util::Json{{"txid", ids->front()}};
      return util::Json{{"txids", *ids}};
    }
    if (method == "testnode_mine") {
      const util::Json* blocks = util::FindKey(params, "blocks");
      auto miner = addressParam(params, "address");
      if (!blocks || !blocks->is_number_unsigned() || !miner) {
        return std::unexpected(invalidParams("\"blocks\" and \"address\" are needed"));
      }
      return util::Json{{"height", chain_.Mine(blocks->get<std::uint64_t>(), *miner)}};
    }
    if (method == "testnode_fund") {
      const util::Json* amount = util::FindKey(params, "amount");
      auto address = addressParam(params, "address");
      if (!amount || !amount->is_number_unsigned() || !address) {
        return std::unexpected(invalidParams("\"address\" and \"amount\" are needed"));
      }
      chain_.Fund(*address, amount->get<std::uint64_t>());
      return util::Json{{"balance", chain_.Account(*address).Balance}};
    }
    return std::unexpected(Refusal{-32601, "method not found"});
  };
  Answer a = run();
  if (a) return util::Json{{"result", std::move(*a)}};
  return util::Json{{"error", {{"code", a.error().code}, {"message", a.error().message}}}};
}

}  // namespace qel::testnode
