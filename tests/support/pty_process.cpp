/*
 * Runs a program on a pseudo-terminal of its own and lets a test type to it and read what it
 * shows. The child gets the slave side as its standard streams, and the parent works through the
 * master side. WaitFor and Wait bring in the output, which passes through Append into screen_;
 * nothing is removed from there, so WaitFor also finds text that came earlier.
 */
#include "support/pty_process.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace qel::test {

PtyProcess::PtyProcess(const std::vector<std::string>& argv,
                       const std::map<std::string, std::optional<std::string>>& env) {
  struct winsize size {};
  size.ws_row = 40;
  size.ws_col = 200;
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  std::vector<std::string> args_text = argv;
  std::vector<char*> args;
  for (auto& a : args_text) args.push_back(a.data());
  args.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    ::dup2(slave_, 0);
    ::dup2(slave_, 1);
    ::dup2(slave_, 2);
    ::close(master_);
    // If slave_ is itself 0, 1 or 2, closing it would take away a standard stream.
    if (slave_ > 2) ::close(slave_);
    ::signal(SIGINT, SIG_DFL);
    for (const auto& [name, value] : env) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // The parent keeps the slave open, to read the terminal's settings after the child ends.
}

PtyProcess::~PtyProcess() {
  // A negative status_ means the child has not been reaped. Once Wait has reaped it, its pid may
  // belong to another process and must not be killed.
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(master_);
  ::close(slave_);
}

void PtyProcess::Append(const char* data, std::size_t n) {
  if (!plain_) {
    screen_.append(data, n);
    return;
  }
  // Control sequences may arrive split across reads: the unfinished tail waits in raw_.
  raw_.append(data, n);
  std::size_t at = 0;
  while (at < raw_.size()) {
    if (raw_[at] != '\x1b') {
      screen_ += raw_[at++];
      continue;
    }
    // The byte that tells the kind of sequence has not come yet, so the escape stays in raw_ for
    // the next call.
    if (at + 1 >= raw_.size()) break;
    if (raw_[at + 1] != '[') {
      at += 2;
      continue;
    }
    std::size_t end = at + 2;
    while (end < raw_.size() && !(raw_[end] >= '@' && raw_[end] <= '~')) ++end;
    // at still points to the escape, so the erase below keeps the whole unfinished sequence.
    if (end >= raw_.size()) break;
    if (raw_[end] == 'C') {
      const std::string count = raw_.substr(at + 2, end - at - 2);
      // "\x1b[3C" becomes three spaces, and "\x1b[C" without a count becomes one.
      screen_.append(count.empty() ? 1 : static_cast<std::size_t>(std::atoi(count.c_str())), ' ');
    }
    at = end + 1;
  }
  raw_.erase(0, at);
}

bool PtyProcess::WaitFor(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (screen_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    Append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

void PtyProcess::Type(const std::string& keys) {
  if (::write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("could not type on the terminal");
  }
}

bool PtyProcess::EchoOn() const {
  struct termios t {};
  ::tcgetattr(slave_, &t);
  return (t.c_lflag & ECHO) != 0;
}

int PtyProcess::Wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      // The last output can still sit in the terminal after the child is reaped, so it is read
      // before returning.
      Drain();
      return status;
    }
    pollfd p{master_, POLLIN, 0};
    // The short wait alternates reading with checking on the child, so a child held up by a full
    // terminal can go on and end.
    if (::poll(&p, 1, 50) > 0) Drain();
  }
  return -1;
}

void PtyProcess::Drain() {
  char buf[4096];
  for (;;) {
    // A poll with no waiting time guards each read, which would otherwise block once the terminal
    // is empty.
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return;
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return;
    Append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace qel::test
