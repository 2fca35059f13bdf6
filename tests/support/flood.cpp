/*
 * Keeps a set number of loopback connections going from one thread, and reads a process's thread
 * and memory figures from /proc. Each turn of run() opens and sends what is due, then polls the
 * open sockets for up to 20 ms and handles those that closed. The destructor sets stop_ and joins,
 * so it can wait for the current turn to finish.
 */
#include "support/flood.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

namespace qel::test {
namespace {

using Clock = std::chrono::steady_clock;

// With an open fd, next is when to send more; with fd at -1, it is when to open again.
struct Slot {
  int fd = -1;
  std::size_t start_sent = 0;  // bytes of the start already sent
  Clock::time_point next;      // when to send more, or to open again
};

int openTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A non-blocking connect may still be in progress here; its outcome shows up in run()'s poll.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// thread_ is declared last in the class, so the options and counters exist before run() uses them.
Flood::Flood(Options options) : options_(std::move(options)), thread_([this] { run(); }) {}

Flood::~Flood() {
  stop_ = true;
  thread_.join();
}

void Flood::run() {
  std::vector<Slot> slots(static_cast<std::size_t>(options_.connections));
  const auto tick = std::chrono::milliseconds(20);
  while (!stop_) {
    const Clock::time_point now = Clock::now();
    std::vector<pollfd> fds;
    for (Slot& s : slots) {
      if (s.fd < 0 && now >= s.next) {
        s.fd = openTo(options_.port);
        s.start_sent = 0;
        s.next = now;
        if (s.fd >= 0) ++opened_;
      }
      if (s.fd < 0) continue;
      // The start first, then more when due; a full socket just waits.
      if (s.start_sent < options_.start.size()) {
        const ssize_t n = send(s.fd, options_.start.data() + s.start_sent, options_.start.size() - s.start_sent,
                               MSG_NOSIGNAL);
        if (n > 0) s.start_sent += static_cast<std::size_t>(n);
      } else if (!options_.more.empty() && now >= s.next) {
        const ssize_t n = send(s.fd, options_.more.data(), options_.more.size(), MSG_NOSIGNAL);
        // With every at zero the slot is due again on the next turn; otherwise even a send that
        // took nothing waits the full interval.
        if (n > 0 || options_.every.count() > 0) s.next = now + options_.every;
      }
      fds.push_back(pollfd{s.fd, POLLIN, 0});
    }
    poll(fds.data(), fds.size(), static_cast<int>(tick.count()));
    std::size_t i = 0;
    for (Slot& s : slots) {
      if (s.fd < 0) continue;
      // fds was filled from the open slots in this same order, so i advances once per open slot,
      // before that slot can be closed.
      const pollfd& p = fds[i++];
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char chunk[4096];
      const ssize_t n = recv(s.fd, chunk, sizeof chunk, 0);
      if (n > 0 || (n < 0 && errno == EAGAIN)) continue;  // an answer: the close follows
      close(s.fd);
      s.fd = -1;
      s.next = Clock::now() + options_.reopen_after;
      ++closed_;
    }
  }
  for (Slot& s : slots) {
    if (s.fd >= 0) close(s.fd);
  }
}

ProcessFigures ReadProcessFigures(int pid) {
  ProcessFigures figures;
  // If the file cannot be opened, the loop does not run and the figures stay -1.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const auto value = [&](const char* key, long& out) {
    const std::string k = std::string(key) + ":";
    // stol skips leading blanks and stops at the unit: "VmRSS:   1234 kB" gives 1234.
    if (line.rfind(k, 0) == 0) out = std::stol(line.substr(k.size()));
  };
  while (std::getline(in, line)) {
    value("Threads", figures.threads);
    value("VmRSS", figures.rss_kib);
    value("VmHWM", figures.peak_rss_kib);
  }
  return figures;
}

}  // namespace qel::test
