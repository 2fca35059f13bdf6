// The browser-mode server under the floods a hostile local program can send without the token:
// slow bodies, slow heads, and 8 KB header lines as fast as the sockets take them. For each:
// the program's threads and resident memory before, at most during, and after, and how long the
// page's polls took meanwhile. Prints the figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/browser_session.h"
#include "support/flood.h"

namespace {

using qel::test::BrowserWallet;
using qel::test::Flood;
using qel::test::RawRequest;
using qel::test::ReadProcessFigures;
using Clock = std::chrono::steady_clock;

// main prints count() with the unit "s", so this must stay in whole seconds.
constexpr auto kFloodTime = std::chrono::seconds(20);

// Takes a function rather than finished options because the port and host exist only once the
// wallet has started. Each call uses a new program, so one flood's memory does not show in the
// next one's figures.
void Run(const char* name, const std::function<Flood::Options(const BrowserWallet&)>& make) {
  const auto home = std::filesystem::temp_directory_path() / ("qel-flood-bench-" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  BrowserWallet::Options options;
  options.home = home;
  // An empty PATH: no xdg-open, so no browser is started; a node that does not answer.
  options.words = {"-browser", "-node", "http://127.0.0.1:1"};
  options.env = {{"PATH", ""}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  {
    BrowserWallet wallet(options);
    if (!wallet.started()) {
      std::printf("%-12s the wallet did not start\n", name);
      return;
    }
    (void)wallet.Call(R"({"id":0,"method":"state"})");
    // Read after one state call, so the cost of answering the first request belongs to the
    // baseline and not to the flood.
    const auto before = ReadProcessFigures(wallet.pid());
    // Starting from the baseline means that "at most" can never print less than "before".
    long most_threads = before.threads, most_rss = before.rss_kib;
    std::vector<double> polls;
    int failed = 0;
    long opened = 0, closed = 0;
    {
      // Lives in a block of its own so that it is destroyed before the pause and the "after"
      // reading below.
      Flood flood(make(wallet));
      const auto t0 = Clock::now();
      // One poll per round plus a pause of at least 500 ms gives at most 40 polls in 20 s, and
      // fewer when the answers are slow.
      for (int id = 1; Clock::now() - t0 < kFloodTime; ++id) {
        const auto p0 = Clock::now();
        auto res = wallet.Call(R"({"id":)" + std::to_string(id) + R"(,"method":"state"})");
        if (!res || res->status != 200) ++failed;
        // Failed polls are timed as well, so a long wait that ends in failure still counts in the
        // median and the slowest.
        polls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - p0).count());
        // Sampled once per poll, so a short spike in between can be missed; the separately read
        // peak is printed beside the sampled maximum.
        const auto now = ReadProcessFigures(wallet.pid());
        most_threads = std::max(most_threads, now.threads);
        most_rss = std::max(most_rss, now.rss_kib);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
      // Must be read here, while the flood still exists.
      opened = flood.opened();
      closed = flood.closed_by_server();
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto after = ReadProcessFigures(wallet.pid());
    // Sorting serves both figures: the middle element is the median (index 20 of 40, the upper of
    // the two middle ones) and the last is the slowest.
    std::sort(polls.begin(), polls.end());
    std::printf(
        "%-12s connections opened %6ld, closed by the server %6ld | threads %ld before, %ld at most | RSS MiB %.1f "
        "before, %.1f at most (peak %.1f), %.1f after | page polls %zu, %d failed, median %.1f ms, slowest %.1f ms\n",
        name, opened, closed, before.threads, most_threads, before.rss_kib / 1024.0, most_rss / 1024.0,
        after.peak_rss_kib / 1024.0, after.rss_kib / 1024.0, polls.size(), failed,
        polls.empty() ? 0.0 : polls[polls.size() / 2], polls.empty() ? 0.0 : polls.back());
  }
  std::filesystem::remove_all(home);
}

}  // namespace

int main() {
  std::printf("Each flood runs %lld s without the token while the page polls every 0.5 s.\n",
              static_cast<long long>(kFloodTime.count()));
  // The head is complete and announces a body of 1,000,000,000 bytes, but the pieces are one byte
  // long and 5 s apart, so the body cannot be completed within the run.
  Run("slow bodies", [](const BrowserWallet& w) {
    return Flood::Options{.port = w.port(),
                          .connections = 520,
                          .start = RawRequest("POST", "/api", w.host(), {"Content-Length: 1000000000"}),
                          .more = "x",
                          .every = std::chrono::milliseconds(5000)};
  });
  // The start breaks off inside the X-Pad value, with no line end after it. Each further "x" only
  // lengthens that value, so the head never ends.
  Run("slow heads", [](const BrowserWallet& w) {
    return Flood::Options{.port = w.port(),
                          .connections = 520,
                          .start = "POST /api HTTP/1.1\r\nHost: " + w.host() + "\r\nX-Pad: ",
                          .more = "x",
                          .every = std::chrono::milliseconds(5000)};
  });
  // Each piece is a whole header line of 7 + 8192 + 2 = 8201 bytes. The blank line that would end
  // the head is never sent, and the interval of 0 leaves no pause between lines.
  Run("header lines", [](const BrowserWallet& w) {
    return Flood::Options{.port = w.port(),
                          .connections = 256,
                          .start = "GET / HTTP/1.1\r\nHost: " + w.host() + "\r\n",
                          .more = "X-Pad: " + std::string(8 * 1024, 'a') + "\r\n",
                          .every = std::chrono::milliseconds(0),
                          .reopen_after = std::chrono::milliseconds(0)};
  });
  return 0;
}
