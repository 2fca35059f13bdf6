// The few socket calls the browser-mode server makes, so that its logic never touches a system
// socket interface: a listener on the loopback interface, non-blocking connections, one wait
// for many sockets, and a way for other threads to wake that wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "util/error.h"

namespace qel::platform {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A listener on 127.0.0.1 at a port the system picks, with the longest queue of pending
// connections the system allows. Never shared: no other socket, of this program or another, may
// bind the same port while it lives (no SO_REUSEPORT; the exclusive-address option where the
// system has one).
struct Listener {
  Socket socket = kNoSocket;
  int port = 0;
};
util::Result<Listener> ListenOnLoopback();

// A waiting connection, non-blocking, with small writes sent at once; kNoSocket when none waits.
Socket AcceptConnection(Socket listener);

// What one non-blocking read or write did.
struct IoResult {
  std::size_t bytes = 0;
  bool would_block = false;  // nothing could be done now
  bool ended = false;        // the peer closed (read) or the connection failed
};
IoResult ReceiveSome(Socket socket, std::span<char> into);
IoResult SendSome(Socket socket, std::string_view bytes);

// No more writes: the peer reads the end of the stream after what was sent.
void EndWriting(Socket socket);
void CloseSocket(Socket socket);

// One socket in a wait, and what it became ready for.
struct Watched {
  Socket socket = kNoSocket;
  bool read = false;
  bool write = false;
  bool readable = false;  // set by WaitForSockets; also set for a closed or failed socket
  bool writable = false;
};
// Waits until one of the sockets is ready or timeout_ms passes; false on a failure of the wait.
bool WaitForSockets(std::span<Watched> sockets, int timeout_ms);

// Wakes a WaitForSockets from another thread: its socket is part of the wait and becomes
// readable after Wake, until Drain.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  bool ok() const { return read_ != kNoSocket; }
  Socket socket() const { return read_; }
  void Wake();
  void Drain();

 private:
  Socket read_ = kNoSocket;
  Socket write_ = kNoSocket;
};

// Lets the process hold at least this many open descriptors where the system allows it.
void AllowOpenDescriptors(std::size_t count);

// Hands memory that was freed back to the system where the allocator can (after many
// connections' buffers went at once, it would otherwise stay with the process).
void ReturnFreedMemory();

}  // namespace qel::platform
