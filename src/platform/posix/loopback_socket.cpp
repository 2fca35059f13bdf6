/*
 * Wraps the system's TCP sockets, poll and a pipe for a server that serves many connections from
 * one wait. The listener and its connections are non-blocking, so reads and writes return at once
 * with bytes, would_block or ended, and the caller goes back to WaitForSockets. A Waker's read end
 * joins that wait like any socket.
 */
#include "platform/loopback_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace qel::platform {
namespace {

int fd(Socket s) { return static_cast<int>(s); }

// EINTR is included: nothing was moved, and the caller can try again after its next wait.
bool wouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

}  // namespace

util::Result<Listener> ListenOnLoopback() {
  // No SO_REUSEADDR or SO_REUSEPORT: with either, another program of this user could bind the
  // same port and take a share of the connections (and their tokens).
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return util::fail(fmt::format("could not listen on 127.0.0.1: {}", std::strerror(errno)));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname below then reads the choice back into addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, SOMAXCONN) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // Saved first, because close may change errno.
    const int err = errno;
    ::close(s);
    return util::fail(fmt::format("could not listen on 127.0.0.1: {}", std::strerror(err)));
  }
  return Listener{.socket = s, .port = ntohs(addr.sin_port)};
}

Socket AcceptConnection(Socket listener) {
  for (;;) {
    const int s = ::accept4(fd(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s >= 0) {
      // An answer goes out in one write, but a client's next request should not wait for a
      // delayed acknowledgement either.
      const int on = 1;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return s;
    }
    // A connection that failed before it was taken is skipped; anything else ends this round.
    if (errno == ECONNABORTED || errno == EPROTO || errno == EINTR) continue;
    return kNoSocket;
  }
}

// The span must not be empty: a read of zero bytes returns 0, which would be taken for the peer's
// end of stream.
IoResult ReceiveSome(Socket socket, std::span<char> into) {
  const ssize_t n = ::recv(fd(socket), into.data(), into.size(), 0);
  if (n > 0) return {.bytes = static_cast<std::size_t>(n)};
  if (n < 0 && wouldBlock(errno)) return {.would_block = true};
  return {.ended = true};
}

IoResult SendSome(Socket socket, std::string_view bytes) {
  // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE, which
  // would by default end the process. Fewer bytes than given may be taken, so the caller must send
  // the rest.
  const ssize_t n = ::send(fd(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (n >= 0) return {.bytes = static_cast<std::size_t>(n)};
  if (wouldBlock(errno)) return {.would_block = true};
  return {.ended = true};
}

void EndWriting(Socket socket) { ::shutdown(fd(socket), SHUT_WR); }

void CloseSocket(Socket socket) {
  if (socket != kNoSocket) ::close(fd(socket));
}

bool WaitForSockets(std::span<Watched> sockets, int timeout_ms) {
  // Kept per thread so that repeated waits reuse its memory.
  thread_local std::vector<pollfd> fds;
  fds.resize(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    fds[i] = pollfd{.fd = fd(sockets[i].socket),
                    .events = static_cast<short>((sockets[i].read ? POLLIN : 0) | (sockets[i].write ? POLLOUT : 0)),
                    .revents = 0};
  }
  const int n = ::poll(fds.data(), fds.size(), timeout_ms);
  // An interrupted wait is no failure, but the readable and writable flags then stay as the caller
  // passed them.
  if (n < 0) return errno == EINTR;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    const short r = fds[i].revents;
    // poll reports these even when not asked for. Marking the socket ready both ways makes the
    // caller's next read or write meet the error.
    const bool failed = (r & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    sockets[i].readable = (r & POLLIN) != 0 || failed;
    sockets[i].writable = (r & POLLOUT) != 0 || failed;
  }
  return true;
}

Waker::Waker() {
  int p[2];
  // Both ends are non-blocking, so Wake cannot stall on a full pipe and Drain stops once it is
  // empty. On failure both stay kNoSocket and ok() is false.
  if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_ = p[0];
  write_ = p[1];
}

Waker::~Waker() {
  CloseSocket(read_);
  CloseSocket(write_);
}

void Waker::Wake() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd(write_), &byte, 1);  // a full pipe is awake already
}

// Empties the pipe, so many Wake calls before one Drain count as a single wake.
void Waker::Drain() {
  char bytes[256];
  while (::read(fd(read_), bytes, sizeof bytes) > 0) {
  }
}

void AllowOpenDescriptors(std::size_t count) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= count) return;
  // Raises the soft limit no further than the hard one: with a count of 4096 and a hard limit of
  // 2048 it becomes 2048.
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? count : std::min<rlim_t>(count, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

void ReturnFreedMemory() { ::malloc_trim(0); }

}  // namespace qel::platform
