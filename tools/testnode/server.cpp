// The HTTP server: a buffered socket stream, the connection loop, resets, and JSON reply writing.
#include "testnode/server.h"


#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "testnode/sockets.h"

namespace qel::testnode {
namespace {

// Set by a handler that wants its connection reset instead of answered.
thread_local bool t_reset_connection = false;

// A plain socket as httplib's stream; writes stop once a reset was asked for. httplib reads a
// request's head a byte at a time, so reads are served from a buffer filled by one recv: without
// it every byte of a request costs a poll and a recv, and a history scan's thousands of small
// requests per second make the node, not the wallet, the slow end.
class SocketStream final : public httplib::Stream {
 public:
  explicit SocketStream(socket_t sock) : sock_(sock) {}
  bool is_readable() const override { return begin_ < end_ || sockets::WaitReadable(sock_, 5000) > 0; }
  bool is_writable() const override { return !t_reset_connection; }
  ssize_t read(char* p, size_t n) override {
    if (begin_ == end_ && !fill()) return -1;
    std::size_t take = std::min(n, end_ - begin_);
    std::memcpy(p, buffer_ + begin_, take);
    begin_ += take;
    return static_cast<ssize_t>(take);
  }
  ssize_t write(const char* p, size_t n) override { return is_writable() ? sockets::Send(sock_, p, n) : -1; }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
  socket_t socket() const override { return sock_; }
  // Bytes of a next request already read (a client that sends before the reply came).
  bool buffered() const { return begin_ < end_; }

 private:
  // One receive into the empty buffer: at once if data is waiting, else after up to 5 s of waiting.
  bool fill() {
    begin_ = end_ = 0;
    long got = sockets::Receive(sock_, buffer_, sizeof buffer_);
    if (got < 0 && sockets::WaitReadable(sock_, 5000) > 0) got = sockets::Receive(sock_, buffer_, sizeof buffer_);
    if (got <= 0) return false;
    end_ = static_cast<std::size_t>(got);
    return true;
  }
  // The addresses are asked for on every request; a connection's never change.
  using Endpoint = std::optional<std::pair<std::string, int>>;
  void address(bool remote, std::string& ip, int& port) const {
    Endpoint& cached = remote ? remote_ : local_;
    if (!cached) cached = remote ? sockets::PeerAddress(sock_) : sockets::LocalAddress(sock_);
    ip = cached->first;
    port = cached->second;
  }
  socket_t sock_;
  char buffer_[16384];
  std::size_t begin_ = 0, end_ = 0;
  mutable Endpoint remote_, local_;
};

}  // namespace

bool NodeServer::process_and_close_socket(socket_t sock) {
  accepted++;
  sockets::TuneConnection(sock, 5);
  SocketStream stream(sock);
  while (!stopping_) {
    int ready = stream.buffered() ? 1 : sockets::WaitReadable(sock, 50);
    if (ready < 0) break;
    if (ready == 0) continue;
    t_reset_connection = false;
    bool closed = false;
    bool ok = process_request(stream, false, closed, [](httplib::Request&) {});
    if (t_reset_connection) {
      sockets::ResetOnClose(sock);
      break;
    }
    if (!ok || closed) break;
  }
  t_reset_connection = false;
  sockets::ShutdownAndClose(sock);
  return true;
}

void ResetConnection() { t_reset_connection = true; }

void SetJSON(httplib::Response& res, const util::Json& reply) {
  res.set_content(util::DumpJSON(reply, {.indent = -1, .escape_html = false}), "application/json");
}

void SetEnvelope(httplib::Response& res, const util::Json& id, const char* member, util::Json value) {
  util::Json reply{{"jsonrpc", "2.0"}, {"id", id}};
  reply[member] = std::move(value);
  SetJSON(res, reply);
}

}  // namespace qel::testnode
