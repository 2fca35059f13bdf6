#include "host/http_server.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/conversation.h"
#include "host/worker_threads.h"

namespace qel::host {
namespace {

using Clock = std::chrono::steady_clock;

// Most bytes thrown away from a connection after its last answer before it is closed anyway.
constexpr std::size_t kMaxLingerBytes = 256 * 1024;
// How many connections open at once make their going worth handing memory back for.
constexpr std::size_t kTrimAfterConnections = 32;
// Most new connections taken in one round, so that the ones already open are served too.
constexpr int kAcceptsPerRound = 64;

struct Connection {
  Connection(platform::Socket s, std::shared_ptr<const Routes> routes) : socket(s), talk(std::move(routes)) {}
  platform::Socket socket;
  Conversation talk;
  std::string out;            // framed answer bytes not yet sent
  std::size_t out_at = 0;
  bool calling = false;       // a bridge call for this connection runs
  bool closing = false;       // end the connection once out is sent
  bool lingering = false;     // writing has ended; unread bytes are being thrown away
  bool failed = false;        // the connection broke; nothing more can be said on it
  std::size_t drained = 0;
  bool proven = false;        // one of its requests passed the checks for the bridge
  std::optional<Clock::time_point> deadline;
  std::optional<Clock::time_point> write_deadline;
};

}  // namespace

class ConnectionServer {
 public:
  ConnectionServer(platform::Listener listener, std::shared_ptr<const Routes> routes, ServerLimits limits)
      : listener_(listener), routes_(std::move(routes)), limits_(limits), pool_(limits.bridge_threads) {}
  ~ConnectionServer() {
    pool_.shutdown();
    for (auto& [id, c] : connections_) platform::CloseSocket(c->socket);
    platform::CloseSocket(listener_.socket);
  }

  bool ready() const { return waker_.ok(); }
  util::Status Run();

 private:
  struct Done {
    std::uint64_t id;
    bridge::ApiReply reply;
  };

  void acceptNew();
  bool evictOne();
  void serveReady(std::uint64_t id, Connection& c, bool readable, bool writable);
  void pump(std::uint64_t id, Connection& c);
  bool flush(Connection& c);
  void startCall(std::uint64_t id, Connection& c, bridge::ApiRequest request);
  void takeReplies();
  void close(std::uint64_t id);
  int waitMs(Clock::time_point now) const;
  void enforceDeadlines(Clock::time_point now);
  void returnMemory(Clock::time_point now);

  platform::Listener listener_;
  std::shared_ptr<const Routes> routes_;
  const ServerLimits limits_;
  platform::Waker waker_;
  std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;  // by id, oldest first
  std::uint64_t next_id_ = 1;
  std::size_t most_since_trim_ = 0;   // most connections open since memory was last handed back
  Clock::time_point last_trim_{};
  std::vector<std::uint64_t> closed_;  // ids closed during a round
  std::mutex done_mu_;
  std::vector<Done> done_;  // guarded by done_mu_
  WorkerThreads pool_;      // last: its threads finish before the rest goes
};

util::Status ConnectionServer::Run() {
  std::vector<platform::Watched> watched;
  std::vector<std::uint64_t> ids;
  for (;;) {
    const Clock::time_point now = Clock::now();
    watched.clear();
    ids.clear();
    watched.push_back({.socket = waker_.socket(), .read = true});
    watched.push_back({.socket = listener_.socket, .read = true});
    for (auto& [id, c] : connections_) {
      const bool pending = c->out_at < c->out.size();
      const bool read = c->lingering || (!pending && c->talk.Room() > 0);
      // One that waits for its bridge call is left out: a client that hung up meanwhile would
      // otherwise wake every wait until the call ends.
      if (!read && !pending) continue;
      watched.push_back({.socket = c->socket, .read = read, .write = pending});
      ids.push_back(id);
    }
    if (!platform::WaitForSockets(watched, waitMs(now))) {
      return util::fail("the browser-mode server could not wait for its connections");
    }
    if (watched[0].readable) {
      waker_.Drain();
      takeReplies();
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const platform::Watched& w = watched[i + 2];
      if (!w.readable && !w.writable) continue;
      auto it = connections_.find(ids[i]);
      if (it == connections_.end()) continue;
      serveReady(ids[i], *it->second, w.readable, w.writable);
      if (std::find(closed_.begin(), closed_.end(), ids[i]) == closed_.end()) pump(ids[i], *it->second);
      for (const std::uint64_t id : closed_) close(id);
      closed_.clear();
    }
    if (watched[1].readable) acceptNew();
    enforceDeadlines(Clock::now());
    returnMemory(Clock::now());
  }
}

int ConnectionServer::waitMs(Clock::time_point now) const {
  Clock::time_point next = now + std::chrono::seconds(1);
  for (const auto& [id, c] : connections_) {
    if (c->deadline) next = std::min(next, *c->deadline);
    if (c->write_deadline) next = std::min(next, *c->write_deadline);
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
  return static_cast<int>(std::clamp<std::int64_t>(ms + 1, 0, 1000));
}

void ConnectionServer::acceptNew() {
  for (int n = 0; n < kAcceptsPerRound; ++n) {
    if (connections_.size() >= limits_.max_connections && !evictOne()) return;  // the rest wait in the queue
    const platform::Socket s = platform::AcceptConnection(listener_.socket);
    if (s == platform::kNoSocket) return;
    const std::uint64_t id = next_id_++;
    auto c = std::make_unique<Connection>(s, routes_);
    c->deadline = Clock::now() + limits_.request;
    connections_.emplace(id, std::move(c));
  }
}

// Makes room for a new connection: first one that only lingers, then the one that has waited
// longest for a request without ever passing the checks, then any that waits for a request.
// One that runs a call or sends an answer is never taken.
bool ConnectionServer::evictOne() {
  std::optional<std::uint64_t> pick;
  int pick_rank = 3;
  Clock::time_point pick_deadline{};
  for (const auto& [id, c] : connections_) {
    int rank = 3;
    if (c->lingering) {
      rank = 0;
    } else if (!c->calling && !c->closing && c->out_at >= c->out.size() && c->deadline) {
      rank = c->proven ? 2 : 1;
    }
    if (rank < pick_rank || (rank == pick_rank && rank < 3 && c->deadline && *c->deadline < pick_deadline)) {
      pick = id;
      pick_rank = rank;
      pick_deadline = c->deadline.value_or(Clock::time_point{});
    }
  }
  if (!pick) return false;
  close(*pick);
  return true;
}

void ConnectionServer::serveReady(std::uint64_t id, Connection& c, bool readable, bool writable) {
  std::array<char, 16 * 1024> chunk;
  if (c.lingering) {
    const platform::IoResult r = platform::ReceiveSome(c.socket, chunk);
    c.drained += r.bytes;
    if (r.ended || c.drained > kMaxLingerBytes) closed_.push_back(id);
    return;
  }
  if (writable && !flush(c)) return;
  if (!readable) return;
  // One read per round and connection, so that a fast client does not hold the others up.
  const std::size_t room = std::min(c.talk.Room(), chunk.size());
  if (room == 0 || c.out_at < c.out.size()) return;
  const platform::IoResult r = platform::ReceiveSome(c.socket, std::span<char>(chunk.data(), room));
  if (r.bytes > 0) {
    c.talk.Feed(std::string_view(chunk.data(), r.bytes));
    std::fill_n(chunk.begin(), r.bytes, '\0');  // it may have held a passphrase's bytes
  }
  if (r.ended) c.talk.Ended();
}

// Sends what it can of the pending answer; false when the connection failed.
bool ConnectionServer::flush(Connection& c) {
  while (c.out_at < c.out.size()) {
    const platform::IoResult r = platform::SendSome(c.socket, std::string_view(c.out).substr(c.out_at));
    if (r.ended) {
      c.failed = true;
      return false;
    }
    if (r.would_block) break;
    c.out_at += r.bytes;
  }
  if (c.out_at >= c.out.size()) {
    bridge::WipeText(c.out);
    c.out_at = 0;
    c.write_deadline.reset();
  }
  return true;
}

void ConnectionServer::pump(std::uint64_t id, Connection& c) {
  if (c.failed) {
    closed_.push_back(id);
    return;
  }
  if (c.lingering) return;
  for (;;) {
    if (c.out_at < c.out.size()) {
      if (!flush(c)) {
        closed_.push_back(id);
        return;
      }
      if (c.out_at < c.out.size()) {
        if (!c.write_deadline) c.write_deadline = Clock::now() + limits_.write;
        break;
      }
    }
    if (c.closing) {
      // The last answer is out: the client reads the end of the stream; what it still sends is
      // thrown away for a moment (closing with unread bytes could lose the answer on its way).
      platform::EndWriting(c.socket);
      c.lingering = true;
      c.deadline = Clock::now() + limits_.linger;
      return;
    }
    if (c.calling) break;
    Step step = c.talk.Next();
    if (step.kind == Step::Kind::Wait) break;
    if (step.kind == Step::Kind::Close) {
      closed_.push_back(id);
      return;
    }
    if (step.kind == Step::Kind::Call) {
      startCall(id, c, std::move(*step.request));
      break;
    }
    c.out = std::move(step.bytes);
    c.out_at = 0;
    c.closing = step.then_close;
  }
  // The time for a request runs from when the connection starts waiting for it.
  if (c.talk.Reading() && !c.calling && c.out_at >= c.out.size()) {
    if (!c.deadline) c.deadline = Clock::now() + limits_.request;
  } else {
    c.deadline.reset();
  }
}

void ConnectionServer::startCall(std::uint64_t id, Connection& c, bridge::ApiRequest request) {
  c.calling = true;
  c.proven = true;
  auto shared = std::make_shared<bridge::ApiRequest>(std::move(request));
  pool_.enqueue([this, id, shared] {
    bridge::ApiReply reply = routes_->call(*shared);
    {
      std::lock_guard lock(done_mu_);
      done_.push_back(Done{id, std::move(reply)});
    }
    waker_.Wake();
  });
}

void ConnectionServer::takeReplies() {
  std::vector<Done> done;
  {
    std::lock_guard lock(done_mu_);
    done.swap(done_);
  }
  for (Done& d : done) {
    auto it = connections_.find(d.id);
    if (it == connections_.end()) continue;  // the client went away meanwhile
    Connection& c = *it->second;
    c.calling = false;
    c.talk.Reply(d.reply);
    pump(d.id, c);
  }
  for (const std::uint64_t id : closed_) close(id);
  closed_.clear();
}

void ConnectionServer::close(std::uint64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  platform::CloseSocket(it->second->socket);
  connections_.erase(it);
}

void ConnectionServer::enforceDeadlines(Clock::time_point now) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    Connection& c = *it->second;
    const bool late = (c.deadline && *c.deadline <= now) || (c.write_deadline && *c.write_deadline <= now);
    if (late) {
      platform::CloseSocket(c.socket);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

// After a flood, the buffers of hundreds of connections are freed in the middle of the heap,
// where the allocator keeps them; once most connections have gone, they are handed back (at most
// once a second).
void ConnectionServer::returnMemory(Clock::time_point now) {
  most_since_trim_ = std::max(most_since_trim_, connections_.size());
  if (most_since_trim_ < kTrimAfterConnections || connections_.size() * 2 > most_since_trim_ ||
      now - last_trim_ < std::chrono::seconds(1)) {
    return;
  }
  platform::ReturnFreedMemory();
  last_trim_ = now;
  most_since_trim_ = connections_.size();
}

HttpServer::HttpServer(std::unique_ptr<ConnectionServer> server) : server_(std::move(server)) {}
HttpServer::~HttpServer() = default;

util::Result<std::unique_ptr<HttpServer>> HttpServer::Make(platform::Listener listener,
                                                           std::shared_ptr<const Routes> routes, ServerLimits limits) {
  auto server = std::make_unique<ConnectionServer>(listener, std::move(routes), limits);
  if (!server->ready()) return util::fail("the browser-mode server could not make its wake-up channel");
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(server)));
}

util::Status HttpServer::Run() { return server_->Run(); }

}  // namespace qel::host
