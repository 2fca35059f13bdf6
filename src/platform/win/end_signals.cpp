// The console's close, log-off and shut-down events are what ask a Windows console program to
// end. Each arrives on a thread the system starts for it; when the handler returns, the system
// ends the process, so the tidying up is done before returning.
#include "platform/end_signals.h"

#include <windows.h>

#include <mutex>

namespace qel::platform {
namespace {

std::mutex g_mu;
std::function<void()>* g_fn = nullptr;  // guarded by g_mu; never freed (the event may come during exit)

BOOL WINAPI onEnd(DWORD event) {
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) return FALSE;
  {
    std::lock_guard lock(g_mu);
    if (g_fn != nullptr && *g_fn) (*g_fn)();
  }
  // Not handled: the next handler, or the system's own, ends the process.
  return FALSE;
}

}  // namespace

void OnEndSignal(std::function<void()> fn) {
  std::lock_guard lock(g_mu);
  if (g_fn == nullptr) {
    g_fn = new std::function<void()>;
    ::SetConsoleCtrlHandler(onEnd, TRUE);
  }
  *g_fn = std::move(fn);
}

}  // namespace qel::platform
