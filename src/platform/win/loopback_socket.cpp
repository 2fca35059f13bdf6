// The browser-mode server's sockets on Winsock. Sockets are opened without handle inheritance
// (a browser started by the program must not keep the server's port), and the wake-up is a pair
// of UDP sockets on 127.0.0.1 connected to each other: WSAPoll waits on sockets only.
#include "platform/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <malloc.h>

#include <algorithm>

#include <mutex>
#include <vector>

#include <fmt/format.h>

namespace qel::platform {
namespace {

SOCKET sock(Socket s) { return static_cast<SOCKET>(s); }

bool started() {
  static const bool ok = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}

std::string lastError() {
  const int err = ::WSAGetLastError();
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(err), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string out = fmt::format("socket error {}", err);
  if (n != 0 && text != nullptr) {
    std::string narrow;
    for (DWORD i = 0; i < n; ++i) narrow += text[i] < 128 ? static_cast<char>(text[i]) : '?';
    while (!narrow.empty() && (narrow.back() == '\n' || narrow.back() == '\r' || narrow.back() == '.')) narrow.pop_back();
    out = narrow;
  }
  if (text != nullptr) ::LocalFree(text);
  return out;
}

SOCKET newSocket(int type, int protocol) {
  return ::WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

bool makeNonBlocking(SOCKET s) {
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

sockaddr_in loopback(u_short port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

bool wouldBlock(int err) { return err == WSAEWOULDBLOCK || err == WSAEINTR || err == WSAEINPROGRESS; }

}  // namespace

util::Result<Listener> ListenOnLoopback() {
  if (!started()) return util::fail("could not listen on 127.0.0.1: the system's sockets are not available");
  const SOCKET s = newSocket(SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return util::fail(fmt::format("could not listen on 127.0.0.1: {}", lastError()));
  // Exclusive: no other socket, even one asking to reuse the address, may bind this port while
  // it is open (without it Windows lets a socket with SO_REUSEADDR take a share of it).
  const BOOL on = TRUE;
  sockaddr_in addr = loopback(0);
  int len = sizeof addr;
  // SOMAXCONN lets the provider pick its widest queue.
  if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
      ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, SOMAXCONN) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || !makeNonBlocking(s)) {
    const std::string why = lastError();
    ::closesocket(s);
    return util::fail(fmt::format("could not listen on 127.0.0.1: {}", why));
  }
  return Listener{.socket = static_cast<Socket>(s), .port = ntohs(addr.sin_port)};
}

Socket AcceptConnection(Socket listener) {
  for (;;) {
    const SOCKET s = ::accept(sock(listener), nullptr, nullptr);
    if (s != INVALID_SOCKET) {
      // Accepted sockets share the listener's settings; said again so none depends on that.
      makeNonBlocking(s);
      ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
      const BOOL on = TRUE;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      return static_cast<Socket>(s);
    }
    // A connection that failed before it was taken is skipped; anything else ends this round.
    const int err = ::WSAGetLastError();
    if (err == WSAECONNRESET || err == WSAEINTR) continue;
    return kNoSocket;
  }
}

IoResult ReceiveSome(Socket socket, std::span<char> into) {
  const int want = static_cast<int>(std::min<std::size_t>(into.size(), 1 << 30));
  const int n = ::recv(sock(socket), into.data(), want, 0);
  if (n > 0) return {.bytes = static_cast<std::size_t>(n)};
  if (n < 0 && wouldBlock(::WSAGetLastError())) return {.would_block = true};
  return {.ended = true};
}

IoResult SendSome(Socket socket, std::string_view bytes) {
  const int want = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
  const int n = ::send(sock(socket), bytes.data(), want, 0);
  if (n >= 0) return {.bytes = static_cast<std::size_t>(n)};
  if (wouldBlock(::WSAGetLastError())) return {.would_block = true};
  return {.ended = true};
}

void EndWriting(Socket socket) { ::shutdown(sock(socket), SD_SEND); }

void CloseSocket(Socket socket) {
  if (socket != kNoSocket) ::closesocket(sock(socket));
}

bool WaitForSockets(std::span<Watched> sockets, int timeout_ms) {
  thread_local std::vector<WSAPOLLFD> fds;
  fds.resize(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    fds[i] = WSAPOLLFD{.fd = sock(sockets[i].socket),
                       .events = static_cast<SHORT>((sockets[i].read ? POLLRDNORM : 0) |
                                                    (sockets[i].write ? POLLWRNORM : 0)),
                       .revents = 0};
  }
  const int n = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeout_ms);
  if (n == SOCKET_ERROR) return ::WSAGetLastError() == WSAEINTR;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    const SHORT r = fds[i].revents;
    const bool failed = (r & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    sockets[i].readable = (r & POLLRDNORM) != 0 || failed;
    sockets[i].writable = (r & POLLWRNORM) != 0 || failed;
  }
  return true;
}

Waker::Waker() {
  if (!started()) return;
  SOCKET a = newSocket(SOCK_DGRAM, IPPROTO_UDP);
  SOCKET b = newSocket(SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in addr_a = loopback(0), addr_b = loopback(0);
  int len_a = sizeof addr_a, len_b = sizeof addr_b;
  // Each end is connected to the other, so the reading end takes datagrams from its partner
  // only: another program sending to its port is not heard.
  const bool ok = a != INVALID_SOCKET && b != INVALID_SOCKET &&
                  ::bind(a, reinterpret_cast<sockaddr*>(&addr_a), sizeof addr_a) == 0 &&
                  ::bind(b, reinterpret_cast<sockaddr*>(&addr_b), sizeof addr_b) == 0 &&
                  ::getsockname(a, reinterpret_cast<sockaddr*>(&addr_a), &len_a) == 0 &&
                  ::getsockname(b, reinterpret_cast<sockaddr*>(&addr_b), &len_b) == 0 &&
                  ::connect(a, reinterpret_cast<sockaddr*>(&addr_b), sizeof addr_b) == 0 &&
                  ::connect(b, reinterpret_cast<sockaddr*>(&addr_a), sizeof addr_a) == 0 && makeNonBlocking(a) &&
                  makeNonBlocking(b);
  if (!ok) {
    if (a != INVALID_SOCKET) ::closesocket(a);
    if (b != INVALID_SOCKET) ::closesocket(b);
    return;
  }
  read_ = static_cast<Socket>(a);
  write_ = static_cast<Socket>(b);
}

Waker::~Waker() {
  CloseSocket(read_);
  CloseSocket(write_);
}

void Waker::Wake() {
  const char byte = 1;
  ::send(sock(write_), &byte, 1, 0);  // a full buffer is awake already
}

void Waker::Drain() {
  char bytes[256];
  while (::recv(sock(read_), bytes, sizeof bytes, 0) > 0) {
  }
}

// Windows has no per-process limit on sockets to raise.
void AllowOpenDescriptors(std::size_t) {}

void ReturnFreedMemory() { ::_heapmin(); }

}  // namespace qel::platform
