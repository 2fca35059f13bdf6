/*
 * Hides the differences between Winsock and POSIX sockets behind one set of functions, so the
 * connection loop needs no system checks. Receive does not wait for data; the caller pairs it with
 * WaitReadable, which bounds the wait. ResetOnClose only sets an option and must come before
 * ShutdownAndClose, after which the socket must not be used again. No state is kept here between
 * calls.
 */
#include "testnode/sockets.h"

#ifndef _WIN32  // Winsock's declarations come with httplib.h (winsock2.h, ws2tcpip.h)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qel::testnode::sockets {
namespace {

// get is getpeername or getsockname, which share a signature, so one body serves both ends.
// Anything but an IPv4 address counts as unknown.
template <class F>
std::pair<std::string, int> Address(F get, socket_t sock) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  char text[INET_ADDRSTRLEN] = {0};
  if (get(sock, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return {"", 0};
  ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return {text, ntohs(a.sin_port)};
}

}  // namespace

std::pair<std::string, int> PeerAddress(socket_t sock) { return Address(::getpeername, sock); }
std::pair<std::string, int> LocalAddress(socket_t sock) { return Address(::getsockname, sock); }

#ifdef _WIN32  // Winsock: WSAPoll, char option values, closesocket, no SIGPIPE

int WaitReadable(socket_t sock, int ms) {
  WSAPOLLFD p{sock, POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, ms);
}
long Receive(socket_t sock, char* data, std::size_t n) {
  // recv would block: like POSIX's MSG_DONTWAIT, nothing waiting is an error of its own.
  if (WaitReadable(sock, 0) <= 0) return -1;
  return ::recv(sock, data, static_cast<int>(n), 0);
}
long Send(socket_t sock, const char* data, std::size_t n) { return ::send(sock, data, static_cast<int>(n), 0); }
void TuneConnection(socket_t sock, int send_timeout_seconds) {
  BOOL one = TRUE;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  // Winsock takes this time-out as milliseconds in a DWORD, so 5 seconds become 5000; the POSIX
  // side passes a timeval of {5, 0}.
  DWORD ms = static_cast<DWORD>(send_timeout_seconds) * 1000;
  ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}
void ResetOnClose(socket_t sock) {
  // Linger on with a time of 0 makes the close drop unsent data and send a reset.
  linger lg{1, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof lg);
}
void ShutdownAndClose(socket_t sock) {
  ::shutdown(sock, SD_BOTH);
  ::closesocket(sock);
}
void ListenFully(socket_t sock) { ::listen(sock, SOMAXCONN); }
void IgnoreBrokenPipes() {}

#else

int WaitReadable(socket_t sock, int ms) {
  pollfd p{sock, POLLIN, 0};
  return ::poll(&p, 1, ms);
}
// MSG_DONTWAIT makes an empty queue return -1 at once, so the caller can go on to WaitReadable
// with its own limit.
long Receive(socket_t sock, char* data, std::size_t n) { return ::recv(sock, data, n, MSG_DONTWAIT); }
long Send(socket_t sock, const char* data, std::size_t n) { return ::send(sock, data, n, MSG_NOSIGNAL); }
void TuneConnection(socket_t sock, int send_timeout_seconds) {
  int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval tv{send_timeout_seconds, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}
void ResetOnClose(socket_t sock) {
  linger lg{1, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
}
void ShutdownAndClose(socket_t sock) {
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}
void ListenFully(socket_t sock) { ::listen(sock, SOMAXCONN); }
void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

#endif

}  // namespace qel::testnode::sockets
