// Runs a function on another thread through that thread's queue, and waits until it has run.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace qel::platform {

// `post` queues a std::function<void()> on the other thread (which must not be this one).
template <typename Post>
void PostAndWait(Post&& post, const std::function<void()>& fn) {
  std::mutex done_mu;
  std::condition_variable done_cv;
  bool done = false;
  post([&] {
    fn();
    // Notified under the lock: the waiter may return, and take the condition variable with it,
    // as soon as it sees `done`.
    std::lock_guard lock(done_mu);
    done = true;
    done_cv.notify_one();
  });
  std::unique_lock lock(done_mu);
  done_cv.wait(lock, [&] { return done; });
}

}  // namespace qel::platform
