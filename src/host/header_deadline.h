// A deadline for each request's headers on the browser-mode server. The HTTP library times out
// only a single read, so a client sending a byte every few seconds would hold a connection (and
// its thread) for ever; here a connection gets a fixed time from the moment it waits for a
// request (at connect, and after each answer) until that request's headers are in, and is shut
// down when the time runs out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <httplib.h>

namespace qel::host {

class HeaderDeadlines {
 public:
  using Clock = std::chrono::steady_clock;

  // port: the server's own port, to tell its accepted connections from the program's others.
  HeaderDeadlines(int port, Clock::duration limit);
  ~HeaderDeadlines();
  HeaderDeadlines(const HeaderDeadlines&) = delete;
  HeaderDeadlines& operator=(const HeaderDeadlines&) = delete;

  // On the accepting thread, right after a connection was accepted: the connection's job, made
  // to run under its deadline.
  std::function<void()> Track(std::function<void()> job);

  // On a connection's thread: the current request's headers are in (no deadline while it is
  // served), and its answer is out (the next request's time starts).
  static void HeadersRead();
  static void AnswerSent();

 private:
  struct Entry {
    int watch_fd = -1;                         // a duplicate of the socket, owned here
    std::optional<Clock::time_point> deadline;  // none while a request is served
  };

  ino_t trackNewSocket();  // with mu_ held; 0 when none is found
  void untrack(ino_t socket);
  void setDeadline(ino_t socket, bool waiting);
  void watch();

  const int port_;
  const Clock::duration limit_;
  mutable std::mutex mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;              // guarded by mu_
  std::map<ino_t, Entry> connections_;  // by the socket's inode; guarded by mu_
  std::thread watcher_;
};

// The server's task queue with every connection's job under a header deadline.
class DeadlineTaskQueue : public httplib::TaskQueue {
 public:
  DeadlineTaskQueue(std::unique_ptr<httplib::TaskQueue> inner, std::shared_ptr<HeaderDeadlines> deadlines)
      : inner_(std::move(inner)), deadlines_(std::move(deadlines)) {}
  void enqueue(std::function<void()> fn) override { inner_->enqueue(deadlines_->Track(std::move(fn))); }
  void shutdown() override { inner_->shutdown(); }

 private:
  std::unique_ptr<httplib::TaskQueue> inner_;
  std::shared_ptr<HeaderDeadlines> deadlines_;
};

}  // namespace qel::host
