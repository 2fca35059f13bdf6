#include "platform/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qel::platform {
namespace {

// Self-pipe: the signal handler only writes one byte; the watcher thread does the rest.
int g_pipe[2] = {-1, -1};

extern "C" void onSigint(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

struct Watchers {
  std::mutex mu;
  std::map<InterruptWatch, std::function<void()>> fns;  // guarded by mu
  InterruptWatch next = 1;                               // guarded by mu
  bool started = false;                                  // guarded by mu
};

Watchers& watchers() {
  static Watchers* w = new Watchers;  // never destroyed: the thread outlives static teardown
  return *w;
}

// The disposition the process started with, put back when no watcher is left.
struct sigaction g_original {};
bool g_have_original = false;

// The handler is installed exactly while at least one watcher is registered (caller holds mu).
void setHandler(bool on) {
  if (!on) {
    if (g_have_original) ::sigaction(SIGINT, &g_original, nullptr);
    return;
  }
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = onSigint;
  ::sigaction(SIGINT, &sa, g_have_original ? nullptr : &g_original);
  g_have_original = true;
}

void dispatchLoop() {
  for (;;) {
    char byte = 0;
    ssize_t n = ::read(g_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::map<InterruptWatch, std::function<void()>> fired;
    {
      Watchers& w = watchers();
      std::lock_guard lock(w.mu);
      fired.swap(w.fns);
      setHandler(false);
    }
    // An interrupt that arrived after the last watcher left is dropped: it was meant for
    // an operation that has already finished.
    for (auto& [id, fn] : fired) fn();
  }
}

}  // namespace

InterruptWatch OnInterrupt(std::function<void()> fn) {
  Watchers& w = watchers();
  std::lock_guard lock(w.mu);
  if (!w.started) {
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) std::abort();
    std::thread(dispatchLoop).detach();
    w.started = true;
  }
  const InterruptWatch id = w.next++;
  w.fns.emplace(id, std::move(fn));
  if (w.fns.size() == 1) setHandler(true);
  return id;
}

bool StopWatching(InterruptWatch watch) {
  Watchers& w = watchers();
  std::lock_guard lock(w.mu);
  if (w.fns.erase(watch) == 0) return false;
  if (w.fns.empty()) setHandler(false);
  return true;
}

void EndByInterrupt() {
  {
    Watchers& w = watchers();
    std::lock_guard lock(w.mu);
    w.fns.clear();
  }
  ::signal(SIGINT, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGINT);
  std::_Exit(130);  // only if SIGINT was ignored by whoever started us
}

}  // namespace qel::platform
