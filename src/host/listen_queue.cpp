/*
 * Searches the process's own descriptors in /proc/self/fd for the IPv4 socket listening on the
 * port, then calls listen on it again with a longer queue.
 */
#include "host/listen_queue.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace qel::host {
namespace {

bool listeningOn(int fd, int port) {
  int listening = 0;
  socklen_t size = sizeof listening;
  // Descriptors that are not sockets fail this query, so files and pipes drop out here.
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0) return false;
  sockaddr_in local{};
  socklen_t local_len = sizeof local;
  return getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) == 0 && local.sin_family == AF_INET &&
         ntohs(local.sin_port) == port;
}

}  // namespace

bool WidenListenQueue(int port) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return false;
  bool widened = false;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, and the descriptor that this directory scan
    // itself holds open.
    if (end == e->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    // Listening again on a listening socket only sets its queue length.
    if (listeningOn(static_cast<int>(fd), port)) {
      widened = listen(static_cast<int>(fd), SOMAXCONN) == 0;
      break;
    }
  }
  closedir(dir);
  return widened;
}

}  // namespace qel::host
