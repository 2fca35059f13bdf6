#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/interrupt.h"
#include "util/files.h"

namespace qel::platform {
namespace {

// What the termination handlers need to put the terminal back; set before they are installed.
int g_tty_fd = -1;
struct termios g_saved_tty {};

// Only async-signal-safe calls: put the terminal back, then die of the same signal.
extern "C" void restoreAndDie(int sig) {
  ::tcsetattr(g_tty_fd, TCSANOW, &g_saved_tty);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

constexpr std::array<int, 3> kFatalSignals = {SIGTERM, SIGHUP, SIGQUIT};

// Set while a QuietTerminal holds the terminal: g_saved_tty is then its settings from before,
// which every way out restores.
bool g_quiet_held = false;

// Echo off for the life of the object, with termination signals restoring it too.
class NoEcho {
 public:
  NoEcho(int fd, const struct termios& saved) : fd_(fd), saved_(saved) {
    if (!g_quiet_held) {
      g_tty_fd = fd;
      g_saved_tty = saved;
    }
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = restoreAndDie;
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) ::sigaction(kFatalSignals[i], &sa, &old_[i]);
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    quiet.c_lflag |= ICANON | ISIG;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;
  ~NoEcho() {
    ::tcsetattr(fd_, TCSANOW, &saved_);
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) ::sigaction(kFatalSignals[i], &old_[i], nullptr);
  }

 private:
  int fd_;
  struct termios saved_;
  std::array<struct sigaction, kFatalSignals.size()> old_{};
};

}  // namespace

struct NoEchoHolder {
  NoEchoHolder(int fd, const struct termios& saved) : quiet(fd, saved) {}
  NoEcho quiet;
};

namespace {

// Grows a secret buffer without leaving copies behind.
void appendByte(util::SecretBytes& buf, std::size_t& used, std::uint8_t byte) {
  if (used == buf.size()) {
    util::SecretBytes bigger(buf.size() == 0 ? 128 : buf.size() * 2);
    if (used > 0) std::memcpy(bigger.data(), buf.data(), used);
    buf = std::move(bigger);
  }
  buf.data()[used++] = byte;
}

}  // namespace

bool IsTerminal(int fd) {
  struct termios t {};
  return ::tcgetattr(fd, &t) == 0;
}

util::Result<util::SecretBytes> ReadPasswordNoEcho(int fd) {
  struct termios saved {};
  if (::tcgetattr(fd, &saved) != 0) return util::fail(util::SysError("tcgetattr", "stdin", errno));

  // Ctrl+C wakes the read through this pipe; the interrupt watcher writes to it.
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return util::fail(util::SysError("pipe", "", errno));
  const InterruptWatch watch = OnInterrupt([w = wake[1]] {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(w, &byte, 1);
  });

  util::SecretBytes buf;
  std::size_t used = 0;
  bool interrupted = false;
  bool ended = false;
  std::optional<util::Error> failure;
  {
    NoEcho quiet(fd, saved);
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        failure = util::SysError("poll", "stdin", errno);
        break;
      }
      if (fds[1].revents != 0) {
        interrupted = true;
        break;
      }
      std::uint8_t byte = 0;
      ssize_t n = ::read(fd, &byte, 1);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) {
        failure = util::SysError("read", "stdin", errno);
        break;
      }
      if (n == 0) {
        ended = true;
        break;
      }
      if (byte == '\n') break;
      appendByte(buf, used, byte);
      byte = 0;
    }
  }  // echo is back on here
  if (!StopWatching(watch)) {
    // The watcher was already taken to run: wait for its byte before closing the pipe, so that
    // it never writes to a closed descriptor, or to one the number was given to meanwhile.
    char byte = 0;
    while (::read(wake[0], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  ::close(wake[0]);
  ::close(wake[1]);

  if (interrupted) {
    buf.wipe();
    if (g_quiet_held) ::tcsetattr(g_tty_fd, TCSANOW, &g_saved_tty);
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, "\n", 1);
    EndByInterrupt();
  }
  if (failure) {
    buf.wipe();
    return util::fail(*failure);
  }
  if (ended && used == 0) return util::fail("no passphrase given (stdin closed)");
  // Hand back exactly the bytes typed, in a buffer of their size.
  util::SecretBytes line(used);
  if (used > 0) std::memcpy(line.data(), buf.data(), used);
  buf.wipe();
  return line;
}

QuietTerminal::QuietTerminal(int fd) {
  struct termios saved {};
  if (g_quiet_held || ::tcgetattr(fd, &saved) != 0) return;
  fd_ = fd;
  g_quiet_held = true;
  g_tty_fd = fd;
  g_saved_tty = saved;
  echo_off_ = std::make_unique<NoEchoHolder>(fd, saved);
}

QuietTerminal::~QuietTerminal() {
  if (fd_ < 0) return;
  StopRestoringOnInterrupt();
  ::tcflush(fd_, TCIFLUSH);
  echo_off_.reset();
  g_quiet_held = false;
  g_tty_fd = -1;
}

void RestoreQuietTerminal() {
  if (g_quiet_held) ::tcsetattr(g_tty_fd, TCSANOW, &g_saved_tty);
}

void QuietTerminal::Discard() {
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

void QuietTerminal::RestoreOnInterrupt() {
  if (fd_ < 0 || watch_ != 0) return;
  watch_ = OnInterrupt([fd = fd_] {
    ::tcflush(fd, TCIFLUSH);
    ::tcsetattr(fd, TCSANOW, &g_saved_tty);
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, "\n", 1);
    EndByInterrupt();
  });
}

void QuietTerminal::StopRestoringOnInterrupt() {
  if (watch_ == 0) return;
  // When the watcher was already taken to run, it ends the process; nothing to undo here.
  StopWatching(watch_);
  watch_ = 0;
}

}  // namespace qel::platform
