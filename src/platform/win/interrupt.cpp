// Ctrl+C and Ctrl+Break reach a console program as control events, each delivered on a thread
// the system starts for it; the registered watchers run on that thread.
#include "platform/interrupt.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <utility>

namespace qel::platform {
namespace {

struct Watchers {
  std::mutex mu;
  std::map<InterruptWatch, std::function<void()>> fns;  // guarded by mu
  InterruptWatch next = 1;                               // guarded by mu
  bool installed = false;                                // guarded by mu
};

Watchers& watchers() {
  static Watchers* w = new Watchers;  // never destroyed: a late event must still find it
  return *w;
}

BOOL WINAPI onControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  std::map<InterruptWatch, std::function<void()>> fired;
  {
    Watchers& w = watchers();
    std::lock_guard lock(w.mu);
    fired.swap(w.fns);
  }
  // No watcher: the system's own handler ends the process, as an unhandled interrupt does.
  if (fired.empty()) return FALSE;
  for (auto& [id, fn] : fired) fn();
  return TRUE;
}

}  // namespace

InterruptWatch OnInterrupt(std::function<void()> fn) {
  Watchers& w = watchers();
  std::lock_guard lock(w.mu);
  if (!w.installed) {
    ::SetConsoleCtrlHandler(onControl, TRUE);
    w.installed = true;
  }
  const InterruptWatch id = w.next++;
  w.fns.emplace(id, std::move(fn));
  return id;
}

bool StopWatching(InterruptWatch watch) {
  Watchers& w = watchers();
  std::lock_guard lock(w.mu);
  return w.fns.erase(watch) != 0;
}

void EndByInterrupt() {
  {
    Watchers& w = watchers();
    std::lock_guard lock(w.mu);
    w.fns.clear();
  }
  // The status Windows' own Ctrl+C handler ends a console program with.
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace qel::platform
