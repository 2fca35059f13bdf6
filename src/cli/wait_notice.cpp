#include "cli/wait_notice.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/terminal.h"

namespace qel::cli {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kQuietFor = std::chrono::seconds(1);

struct WaitState {
  std::mutex mu;
  std::condition_variable changed;
  int in_flight = 0;
  Clock::time_point since;  // when the calls under way last made progress
  std::string node;         // the node the latest call went to
  std::size_t shown = 0;    // bytes of the notice on the screen; 0 when there is none
};

// Never destroyed: the watcher thread sleeps in it until the process ends.
WaitState& state() {
  static WaitState* s = new WaitState;
  return *s;
}

void write(const std::string& text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void clearLocked(WaitState& s) {
  if (s.shown == 0) return;
  write("\r" + std::string(s.shown, ' ') + "\r");
  s.shown = 0;
}

// Shows the notice once the calls under way have been quiet for kQuietFor.
[[noreturn]] void watch() {
  WaitState& s = state();
  std::unique_lock lock(s.mu);
  for (;;) {
    s.changed.wait(lock, [&] { return s.in_flight > 0 && s.shown == 0; });
    const Clock::time_point since = s.since;
    const bool moved = s.changed.wait_until(lock, since + kQuietFor,
                                            [&] { return s.in_flight == 0 || s.since != since; });
    if (moved) continue;
    const std::string text = "Contacting " + s.node + "\u2026";
    write(text);
    // The line is cleared with spaces: one per character, not per byte of the ellipsis.
    s.shown = text.size() - 2;
  }
}

}  // namespace

void ShowWaitsOn(winwallet::Client& client) {
  if (!platform::IsTerminal(STDERR_FILENO)) return;
  static std::once_flag started;
  std::call_once(started, [] { std::thread(watch).detach(); });
  client.SetActivity([&client](bool begins) {
    WaitState& s = state();
    std::string node = begins ? client.Current() : std::string();
    std::lock_guard lock(s.mu);
    if (begins) {
      if (s.in_flight++ == 0) s.since = Clock::now();
      s.node = std::move(node);
    } else {
      --s.in_flight;
      s.since = Clock::now();
      clearLocked(s);
    }
    s.changed.notify_all();
  });
}

void ClearWaitNotice() {
  WaitState& s = state();
  std::lock_guard lock(s.mu);
  clearLocked(s);
}

}  // namespace qel::cli
