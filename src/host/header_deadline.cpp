#include "host/header_deadline.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qel::host {
namespace {

// The connection the calling thread serves, set while its job runs.
struct Current {
  HeaderDeadlines* owner = nullptr;
  ino_t socket = 0;
};
thread_local Current t_current;

ino_t socketInode(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return 0;
  return st.st_ino;
}

// True for a connected TCP socket whose own end is 127.0.0.1:port (the listener has no peer).
bool acceptedOn(int fd, int port) {
  sockaddr_in local{}, peer{};
  socklen_t local_len = sizeof local, peer_len = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 || local.sin_family != AF_INET ||
      ntohs(local.sin_port) != port) {
    return false;
  }
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0;
}

}  // namespace

HeaderDeadlines::HeaderDeadlines(int port, Clock::duration limit)
    : port_(port), limit_(limit), watcher_([this] { watch(); }) {}

HeaderDeadlines::~HeaderDeadlines() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  watcher_.join();
  for (auto& [socket, entry] : connections_) close(entry.watch_fd);
}

// The library hands the queue a job that holds the accepted socket out of reach, so the socket
// is found among the open descriptors: the one connection to the server's port not tracked yet
// (the accepting thread accepts one at a time, and a tracked socket keeps its inode until its
// duplicate here is closed, so an old one is never taken for the new one).
ino_t HeaderDeadlines::trackNewSocket() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  ino_t found = 0;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    const ino_t inode = socketInode(static_cast<int>(fd));
    if (inode == 0 || connections_.contains(inode) || !acceptedOn(static_cast<int>(fd), port_)) continue;
    found = inode;
    // Keep a descriptor of our own: the library closes its one when the connection ends.
    const int watch_fd = fcntl(static_cast<int>(fd), F_DUPFD_CLOEXEC, 0);
    if (watch_fd < 0) return 0;
    connections_[inode] = Entry{watch_fd, Clock::now() + limit_};
    break;
  }
  closedir(dir);
  return found;
}

std::function<void()> HeaderDeadlines::Track(std::function<void()> job) {
  ino_t socket = 0;
  {
    std::lock_guard lock(mu_);
    socket = trackNewSocket();
  }
  if (socket == 0) return job;  // not found: the library's own read time-out still applies
  return [this, socket, job = std::move(job)] {
    t_current = Current{this, socket};
    job();
    t_current = Current{};
    untrack(socket);
  };
}

void HeaderDeadlines::untrack(ino_t socket) {
  std::lock_guard lock(mu_);
  auto it = connections_.find(socket);
  if (it == connections_.end()) return;
  close(it->second.watch_fd);
  connections_.erase(it);
}

void HeaderDeadlines::setDeadline(ino_t socket, bool waiting) {
  std::lock_guard lock(mu_);
  auto it = connections_.find(socket);
  if (it == connections_.end()) return;
  if (waiting) {
    it->second.deadline = Clock::now() + limit_;
  } else {
    it->second.deadline.reset();
  }
}

void HeaderDeadlines::HeadersRead() {
  if (t_current.owner != nullptr) t_current.owner->setDeadline(t_current.socket, false);
}

void HeaderDeadlines::AnswerSent() {
  if (t_current.owner != nullptr) t_current.owner->setDeadline(t_current.socket, true);
}

void HeaderDeadlines::watch() {
  std::unique_lock lock(mu_);
  while (!stop_cv_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_; })) {
    const Clock::time_point now = Clock::now();
    for (auto& [socket, entry] : connections_) {
      if (entry.deadline && *entry.deadline <= now) {
        // Ends the connection's blocked read; its thread then closes it and untracks it.
        shutdown(entry.watch_fd, SHUT_RDWR);
        entry.deadline.reset();
      }
    }
  }
}

}  // namespace qel::host
