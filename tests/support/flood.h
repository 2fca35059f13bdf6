// Many connections to one local port from a single thread, as a hostile local program opens
// them: each sends its first bytes at connect, then more on a timer (slowly, or as fast as the
// socket takes them), and is opened again a little after the server closes it. Bounded by
// the count given and by its lifetime.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace qel::test {

class Flood {
 public:
  struct Options {
    int port = 0;
    int connections = 0;
    std::string start{};  // sent right after connecting
    std::string more{};   // sent every `every` (zero: as fast as it goes)
    std::chrono::milliseconds every{5000};
    std::chrono::milliseconds reopen_after{1000};  // after the server closed a connection
  };
  explicit Flood(Options options);
  ~Flood();  // stops and closes every connection
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  // Connections opened so far, and how many the server closed.
  long opened() const { return opened_.load(); }
  long closed_by_server() const { return closed_.load(); }

 private:
  void run();

  Options options_;
  std::atomic<bool> stop_{false};
  std::atomic<long> opened_{0}, closed_{0};
  std::thread thread_;
};

// Threads, resident memory now and its peak, of a running process (from /proc), in KiB.
struct ProcessFigures {
  long threads = -1;
  long rss_kib = -1;
  long peak_rss_kib = -1;
};
ProcessFigures ReadProcessFigures(int pid);

}  // namespace qel::test
