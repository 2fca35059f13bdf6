// The HTTP server: a buffered socket stream, the connection loop, resets, and JSON reply writing.
#include "testnode/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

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

bool NodeServer::process_and_close_socket(int sock) {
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
