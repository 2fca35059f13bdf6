/*
 * Tracks which thread runs GTK's main loop and hands work to it. A window's thread claims GTK
 * through InitOnThisThread; failing that, the first RunOnUI starts a detached thread, and in both
 * cases the work goes through Post to the default main context. One mutex guards the state and the
 * failure text, and a failed start is remembered, so later calls fail without trying the display
 * again.
 */
#include "platform/gtk/ui_thread.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "platform/post_and_wait.h"

namespace qel::platform::gtk {
namespace {

// InitedNoLoop means GTK is initialised but its thread gave up running the loop. OwnThread and
// NoDisplay are final: nothing here leaves them.
enum class State { None, MainLoopHere, InitedNoLoop, OwnThread, NoDisplay };

std::mutex mu;
State state = State::None;
std::string no_display_reason;

std::string noDisplayReason() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  if ((x == nullptr || *x == '\0') && (wl == nullptr || *wl == '\0')) {
    return "there is no display to show a window on (DISPLAY is not set)";
  }
  // If x is unset or empty, the check above ensures that wl holds a name.
  return fmt::format("could not open the display \"{}\"", x != nullptr && *x != '\0' ? x : wl);
}

// Must hold mu. Starts the GTK thread unless GTK already has one; false when there is no display.
bool ensureLoop() {
  switch (state) {
    case State::MainLoopHere:
    case State::OwnThread:
      return true;
    case State::NoDisplay:
      return false;
    case State::InitedNoLoop:
      std::thread([] { gtk_main(); }).detach();
      state = State::OwnThread;
      return true;
    case State::None:
      break;
  }
  std::mutex init_mu;
  std::condition_variable init_cv;
  std::optional<bool> ok;
  std::thread([&] {
    // gtk_init_check returns false without a display, where gtk_init would end the program.
    const bool opened = gtk_init_check(nullptr, nullptr);
    {
      std::lock_guard lock(init_mu);
      ok = opened;
    }
    init_cv.notify_one();
    if (opened) gtk_main();
  }).detach();
  std::unique_lock lock(init_mu);
  init_cv.wait(lock, [&] { return ok.has_value(); });
  if (*ok) {
    state = State::OwnThread;
    return true;
  }
  state = State::NoDisplay;
  no_display_reason = noDisplayReason();
  return false;
}

gboolean runQueued(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Removing the source makes the function run once; deleteQueued then frees it.
  return G_SOURCE_REMOVE;
}

void deleteQueued(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

util::Status InitOnThisThread() {
  std::lock_guard lock(mu);
  // A repeated call succeeds, and a released loop can be claimed again as long as RunOnUI has not
  // started a thread meanwhile.
  if (state == State::MainLoopHere || state == State::InitedNoLoop) {
    state = State::MainLoopHere;
    return {};
  }
  if (state != State::None) return util::fail("the display is already in use by another thread");
  if (!gtk_init_check(nullptr, nullptr)) {
    state = State::NoDisplay;
    no_display_reason = noDisplayReason();
    return util::fail(no_display_reason);
  }
  state = State::MainLoopHere;
  return {};
}

void ReleaseThisThread() {
  std::lock_guard lock(mu);
  if (state == State::MainLoopHere) state = State::InitedNoLoop;
}

void Post(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runQueued, new std::function<void()>(std::move(fn)),
                             deleteQueued);
}

util::Status RunOnUI(const std::function<void()>& fn) {
  {
    std::lock_guard lock(mu);
    if (!ensureLoop()) return util::fail(no_display_reason);
  }
  // The lock covers only the start; held here, it would block other callers for as long as fn
  // runs.
  PostAndWait(Post, fn);
  return {};
}

}  // namespace qel::platform::gtk
