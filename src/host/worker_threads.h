// The browser-mode server's threads for bridge calls: as many as are busy, up to a cap; beyond
// the cap, calls wait their turn in order. Threads that finish stay for the next call.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qel::host {

class WorkerThreads {
 public:
  explicit WorkerThreads(std::size_t max_threads) : max_threads_(max_threads) {}
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  void enqueue(std::function<void()> fn);
  // Runs what is queued, then joins every thread.
  void shutdown();

 private:
  void work();

  const std::size_t max_threads_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;  // guarded by mu_
  std::vector<std::thread> threads_;        // guarded by mu_
  std::size_t idle_ = 0;                    // guarded by mu_
  bool stopping_ = false;                   // guarded by mu_
};

}  // namespace qel::host
