// The node itself: starting and stopping, its chain and settings under the lock, the request log,
// and the routing of a request to a path status, a fault or a JSON-RPC method.
#include "testnode/testnode.h"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "core/params.h"
#include "testnode/faults.h"
#include "testnode/server.h"
#include "testnode/sockets.h"

namespace qel::testnode {
namespace {

std::string statusText(int status) {
  switch (status) {
    case 404: return "404 page not found";
    case 405: return "405 method not allowed";
    default: return fmt::format("status {}", status);
  }
}

}  // namespace

// The chain runs on mainnet parameters whatever network name the options give; that name is what
// getinfo reports. chain_ reads options_, as the parameter has been moved from by then.
TestNode::TestNode(Options options)
    : options_(std::move(options)), chain_(*core::ParamsFor("mainnet"), options_.genesis_time, options_.genesis_tag) {}

// The threads use this object, so they must be joined before its members go.
TestNode::~TestNode() { Stop(); }

util::Status TestNode::Start(int port) {
  if (server_) return util::fail("the test node is already running");
  // A client that goes away while a reply is written must not end the process.
  sockets::IgnoreBrokenPipes();
  server_ = std::make_unique<NodeServer>(stopping_);
  const std::size_t threads = options_.threads;
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server_->set_keep_alive_max_count(std::numeric_limits<int>::max());
  server_->set_keep_alive_timeout(30);
  // One handler for all paths lets handle() log and refuse requests itself instead of leaving that
  // to httplib.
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
  auto listen_fd = std::make_shared<socket_t>(INVALID_SOCKET);
  // The server keeps this callback after Start returns, so it shares ownership of listen_fd
  // instead of pointing at a local. Setting it replaces httplib's default options, which are
  // therefore applied by hand.
  server_->set_socket_options([listen_fd](socket_t sock) {
    httplib::default_socket_options(sock);
    *listen_fd = sock;
  });
  int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                        : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound > 0 && *listen_fd != INVALID_SOCKET) sockets::ListenFully(*listen_fd);
  if (bound <= 0) {
    server_.reset();
    return util::fail(fmt::format("the test node cannot listen on 127.0.0.1 port {}", port));
  }
  port_ = bound;
  // Cleared before the threads start: left true from an earlier Stop, it would end the clock miner
  // and each connection at once.
  stopping_ = false;
  serve_thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server that runs, so Start returns once it does.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server_->is_running()) {
    Stop();
    return util::fail("the test node could not start serving");
  }
  if (options_.block_every.count() > 0 || options_.idle_block_every.count() > 0) {
    clock_miner_ = std::thread([this] { mineOnTheClock(); });
  }
  return {};
}

// Mines from its own thread until Stop. Each tick it adds one block if transactions wait and
// block_every is set, or if idle_every has passed since the last block mined here. With 5 s and 12
// s and no transactions, ticks come at about 5, 10 and 15 s, and the third one mines.
void TestNode::mineOnTheClock() {
  using Clock = std::chrono::steady_clock;
  const auto pending_every = options_.block_every;
  const auto idle_every = options_.idle_block_every;
  // Wake often enough for whichever interval is shorter.
  const auto tick = pending_every.count() > 0 ? pending_every : idle_every;
  auto last_block = Clock::now();
  for (;;) {
    {
      std::unique_lock lock(stop_mu_);
      // Returns true as soon as Stop sets stopping_, so a long interval does not hold up the join.
      // stop_mu_ is released before mu_ is taken.
      if (stop_cv_.wait_for(lock, tick, [this] { return stopping_.load(); })) return;
    }
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    const bool waiting = pending_every.count() > 0 && !chain_.Mempool().empty();
    const bool idle_due = idle_every.count() > 0 && now - last_block >= idle_every;
    if (waiting || idle_due) {
      chain_.Mine(1, options_.miner);
      last_block = now;
    }
  }
}

void TestNode::Stop() {
  {
    std::lock_guard lock(stop_mu_);
    // stopping_ is atomic, but is set under stop_mu_ all the same: otherwise a waiter that has
    // just found it false could miss the notify and sleep out its whole interval.
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (clock_miner_.joinable()) clock_miner_.join();
  if (server_) {
    // stop() makes listen_after_bind return; the server may be destroyed only after the join,
    // since that thread still runs inside it.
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

// This and the calls below take mu_ because request handlers and the clock miner work on the same
// chain from other threads.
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

// The setters work on a running node: handle and dispatch read options_ under the same lock at
// each request.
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

std::vector<LogEntry> TestNode::Requests() const {
  std::lock_guard lock(mu_);
  return log_;
}
std::size_t TestNode::RequestCount(std::string_view method) const {
  std::lock_guard lock(mu_);
  return static_cast<std::size_t>(
      std::count_if(log_.begin(), log_.end(), [&](const LogEntry& e) { return e.method == method; }));
}
// Counts since Start or the last ClearLog; the counter belongs to the server, so after Stop the
// result is 0.
std::size_t TestNode::Connections() const { return server_ ? server_->accepted.load() : 0; }
void TestNode::ClearLog() {
  std::lock_guard lock(mu_);
  log_.clear();
  if (server_) server_->accepted = 0;
}

// Logs the request, then picks one answer in a fixed order: a status set for the path, 404 for a
// path not served, 405 for anything but POST, then a fault, then the method. Refused requests are
// logged too.
void TestNode::handle(const httplib::Request& req, httplib::Response& res) {
  auto parsed = util::ParseJSON(req.body);
  // A body that does not parse goes on as null, so it is still logged and gets the path checks;
  // answer() reports the parse error.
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
  // Called without mu_: a fault may wait, and other requests must go on meanwhile.
  answer(request, res, fault);
}

void TestNode::answer(const util::Json& request, httplib::Response& res, const std::optional<Fault>& fault) {
  util::Json id = request.is_object() && request.contains("id") ? request["id"] : util::Json();
  auto wait_for_stop = [this](std::chrono::milliseconds limit) {
    std::unique_lock lock(stop_mu_);
    stop_cv_.wait_for(lock, limit, [this] { return stopping_.load(); });
    return stopping_.load();
  };
  // Faults come before the check of the request, so they can answer a malformed one as well. When
  // ServeFault returns false, the normal answer follows.
  if (fault && ServeFault(*fault, id, res, wait_for_stop)) return;

  if (!request.is_object()) {
    // Valid JSON that is not an object, such as a list, gets this answer too.
    SetJSON(res, util::Json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "parse error"}}}});
    return;
  }
  const util::Json* method = util::FindKey(request, "method");
  const util::Json* params = util::FindKey(request, "params");
  util::Json result;
  {
    std::lock_guard lock(mu_);
    // A missing or non-string method becomes an empty name and missing params become null;
    // dispatch then judges them.
    result = dispatch(method && method->is_string() ? method->get<std::string>() : std::string(),
                      params ? *params : util::Json());
  }
  if (result.contains("error")) SetEnvelope(res, id, "error", result["error"]);
  else SetEnvelope(res, id, "result", result["result"]);
}

}  // namespace qel::testnode
