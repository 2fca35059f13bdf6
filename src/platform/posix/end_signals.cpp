/*
 * Runs one registered function when SIGTERM or SIGHUP arrives, then ends the process by that same
 * signal. The handler only writes the signal number into a pipe, because little else is allowed in
 * a handler; a detached thread reads it and does the rest.
 */
#include "platform/end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace qel::platform {
namespace {

int g_pipe[2] = {-1, -1};
std::mutex g_mu;
std::function<void()>* g_fn = nullptr;  // guarded by g_mu; never freed (the thread may outlive statics)

extern "C" void onEndSignal(int sig) {
  const int saved = errno;
  const char byte = static_cast<char>(sig);
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

void waitForSignal() {
  char sig = 0;
  while (::read(g_pipe[0], &sig, 1) < 0 && errno == EINTR) {
  }
  {
    // Held while the function runs, so the function must not call OnEndSignal itself.
    std::lock_guard lock(g_mu);
    if (g_fn != nullptr && *g_fn) (*g_fn)();
  }
  ::signal(sig, SIG_DFL);
  // A blocked signal would only stay pending after raise, so it is unblocked first.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);
}

}  // namespace

void OnEndSignal(std::function<void()> fn) {
  std::lock_guard lock(g_mu);
  // The first call sets up pipe, thread and handlers, in that order; later calls only replace the
  // function.
  if (g_fn == nullptr) {
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
    g_fn = new std::function<void()>;
    std::thread(waitForSignal).detach();
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = onEndSignal;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
  }
  *g_fn = std::move(fn);
}

}  // namespace qel::platform
