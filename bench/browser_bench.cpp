// Browser mode under load: bridge round trips through the real program's server from 8 clients
// at once, each on one kept connection (as a browser's page keeps its connections), and the
// memory of the program idling in browser mode. Prints the figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/browser_session.h"
#include "testnode/testnode.h"

namespace {

using qel::test::BrowserWallet;
using qel::test::HttpConnection;
using qel::test::RawRequest;
using Clock = std::chrono::steady_clock;

// Sizes the per-client vectors in RoundTrips as well as the thread count, so the index c is valid
// in each of them.
constexpr int kClients = 8;
// Checked only between calls: a call under way when the 4 s run out still finishes and is counted.
// That is why the rate divides by the measured time and not by this constant.
constexpr auto kRunTime = std::chrono::seconds(4);

// "VmHWM" (peak) or "VmRSS" (now) of a process, in KiB.
long StatusKiB(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon makes the whole field name match, not just a prefix of it. stol then skips the
    // blanks before the number and stops at the unit after it.
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  // Reached when the process has no status file any more or the field is absent, so a printed -1
  // means "not known".
  return -1;
}

// The pid keeps two runs of the benchmark apart. Removing the folder first matters because pids
// are reused and an earlier run may have left files under the same name.
std::filesystem::path FreshHome(const std::string& name) {
  auto home = std::filesystem::temp_directory_path() / ("qel-browser-bench-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  return home;
}

BrowserWallet::Options WalletOptions(const std::filesystem::path& home, const std::string& node) {
  BrowserWallet::Options options;
  options.home = home;
  options.words = {"-browser", "-node", node};
  // An empty PATH: no xdg-open, so no browser is started.
  options.env = {{"PATH", ""}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  return options;
}

// Splices params into the request body as it stands, so it must already be valid JSON: "null" or a
// whole object, never a bare word.
void RoundTrips(BrowserWallet& wallet, const std::string& method, const std::string& params) {
  // Each thread writes only to its own index and the outer vectors keep their size while threads
  // run, so no lock is needed.
  std::vector<std::vector<double>> latencies(kClients);
  std::vector<std::thread> clients;
  std::vector<int> failures(kClients, 0);
  const auto start = Clock::now();
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      HttpConnection conn(wallet.port());
      // Built once before the loop, so the latencies hold the exchange alone and not the string
      // work.
      const std::string request =
          RawRequest("POST", "/api", wallet.host(), {"Content-Type: application/json", "X-QEL-Token: " + wallet.token()},
                     R"({"id":1,"method":")" + method + R"(","params":)" + params + "}");
      while (Clock::now() - start < kRunTime) {
        const auto t0 = Clock::now();
        auto res = conn.Exchange(request);
        if (!res || res->status != 200) {
          // The first failure ends this client for good. The failed count is therefore clients
          // lost, at most 8, and the rate then comes from those left.
          ++failures[c];
          return;
        }
        latencies[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
    });
  }
  // The joins must come before the merge below: until then the threads still append to their
  // vectors.
  for (auto& t : clients) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  int failed = 0;
  for (int f : failures) failed += f;
  if (all.empty()) {
    std::printf("%-12s no answers\n", method.c_str());
    return;
  }
  // Takes the sample at the rounded-down rank of the sorted list: with 200 calls, p99 is index
  // 0.99 * 199 = 197. The list must not be empty, since size() - 1 would wrap around; the return
  // above sees to that.
  const auto pct = [&](double p) { return all[static_cast<std::size_t>(p * static_cast<double>(all.size() - 1))]; };
  std::printf("%-12s %d clients: %8.0f calls/s   p50 %7.1f us   p99 %7.1f us   (%zu calls, %d failed)\n",
              method.c_str(), kClients, static_cast<double>(all.size()) / seconds, pct(0.50), pct(0.99), all.size(), failed);
  if (method == "state") {
    std::printf("[table] bridge state through browser mode, %d clients, p99 | %.2f ms | keep < 2 ms\n", kClients,
                pct(0.99) / 1000);
  }
}

}  // namespace

// The node is declared first, so it outlives both wallets that are pointed at it. The idle wallet
// has a block of its own and is gone before the load starts.
int main() {
  qel::testnode::TestNode node;
  if (!node.Start()) {
    std::fprintf(stderr, "the test node did not start\n");
    return 1;
  }

  {
    // Idle: the page loaded once and a few calls made, then nothing but the status poll's pace.
    const auto home = FreshHome("idle");
    BrowserWallet wallet(WalletOptions(home, node.RPCURL()));
    if (!wallet.started()) {
      std::fprintf(stderr, "the wallet did not start: %s\n", wallet.err().c_str());
      return 1;
    }
    HttpConnection conn(wallet.port());
    (void)conn.Exchange(RawRequest("GET", "/?t=" + wallet.token(), wallet.host()));
    for (int i = 0; i < 5; ++i) (void)wallet.Call(R"({"id":1,"method":"state"})");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::printf("idle in browser mode: peak RSS %ld KiB, RSS now %ld KiB\n",
                StatusKiB(wallet.pid(), "VmHWM"), StatusKiB(wallet.pid(), "VmRSS"));
    std::filesystem::remove_all(home);
  }

  const auto home = FreshHome("load");
  // A second program with a new folder, so its peak memory owes nothing to the idle run. VmHWM
  // never falls by itself, so the figure printed at the end covers both rounds of calls.
  BrowserWallet wallet(WalletOptions(home, node.RPCURL()));
  if (!wallet.started()) {
    std::fprintf(stderr, "the wallet did not start: %s\n", wallet.err().c_str());
    return 1;
  }
  RoundTrips(wallet, "state", "null");
  RoundTrips(wallet, "checkAmount", R"({"amount":"1234.5678"})");
  std::printf("after the load: peak RSS %ld KiB\n", StatusKiB(wallet.pid(), "VmHWM"));
  std::filesystem::remove_all(home);
  return 0;
}
