// The few socket calls of the test node's connection loop, on POSIX sockets and on Winsock (the
// Windows build's unit tests run the node in-process under Wine). The test node is a test tool,
// not part of the program, so its system differences stay here rather than in src/platform.
#pragma once

#include <httplib.h>  // socket_t, and the system's socket headers

#include <string>
#include <utility>

namespace qel::testnode::sockets {

// Waits up to `ms` for data (or the peer's end) on `sock`; >0 ready, 0 time-out, <0 error.
int WaitReadable(socket_t sock, int ms);
// One receive of what is there; <= 0 on end or error.
long Receive(socket_t sock, char* data, std::size_t n);
// Sends without ever raising a signal for a gone peer; -1 on error.
long Send(socket_t sock, const char* data, std::size_t n);
// Replies go out in pieces: no waiting for acknowledgements, and a peer that stops reading frees
// the worker after `seconds`.
void TuneConnection(socket_t sock, int send_timeout_seconds);
// Makes the coming close a reset instead of an orderly end.
void ResetOnClose(socket_t sock);
void ShutdownAndClose(socket_t sock);
// "ip", port of either end; empty and 0 when unknown.
std::pair<std::string, int> PeerAddress(socket_t sock);
std::pair<std::string, int> LocalAddress(socket_t sock);
// Listens again with the system's full queue.
void ListenFully(socket_t sock);
// A client that goes away while a reply is written must not end the process (POSIX's SIGPIPE).
void IgnoreBrokenPipes();

}  // namespace qel::testnode::sockets
