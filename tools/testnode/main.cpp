// qel-testnode: serves a test chain on 127.0.0.1 until it is stopped. The first line of standard
// output is the node's JSON-RPC URL.
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "testnode/hostile.h"
#include "testnode/testnode.h"

namespace {

constexpr const char* kUsage =
    "usage: qel-testnode [flags]\n"
    "  --port N                 listen on this port (default: one the system chooses)\n"
    "  --network NAME           network name the node reports (default mainnet)\n"
    "  --path PATH              serve JSON-RPC at this path (repeatable; default /rpc)\n"
    "  --fund ADDRESS=UNITS     credit an account (repeatable)\n"
    "  --blocks N               build a chain of N blocks at start\n"
    "  --miner ADDRESS          receives the rewards of built and auto-mined blocks\n"
    "  --watch ADDRESS          give this address payments and mined blocks in the built chain\n"
    "  --send-fee UNITS         charge this fee per send\n"
    "  --fee-address ADDRESS    where the send fee goes\n"
    "  --auto-mine              mine a block after every accepted send\n"
    "  --block-every SECONDS    mine a block this often while transactions wait (like a real chain)\n"
    "  --idle-block-every SECONDS  mine a plain block this often when nothing else was mined\n"
    "  --no-nodeinfo            refuse getnodeinfo as an unknown method\n"
    "  --hostile SHAPE          answer as a hostile node instead (deep, deep-error, wide, dense, long-error,\n"
    "                           terminal, markup, markup-fee, reason, stall-body, height)\n";

// Takes the text only if all of it is a number: "12x" stops at the x, so p is not the end and the
// result is false, though out already holds 12. A sign, a blank or an empty text fails too, and so
// does a value above 2^64-1.
bool parseU64(std::string_view text, std::uint64_t& out) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size() && !text.empty();
}

// Seconds with an optional fraction ("5", "0.3"), as milliseconds.
bool parseSeconds(std::string_view text, std::chrono::milliseconds& out) {
  double seconds = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Written as !(seconds > 0) so that NaN, which from_chars can read, is refused along with zero
  // and negatives. The upper bound of 86400, one day, also stops infinity before the cast below.
  if (ec != std::errc() || p != text.data() + text.size() || !(seconds > 0) || seconds > 86400) return false;
  // Adding 0.5 rounds to the nearest millisecond: "0.3" gives 300, while "0.0004" gives 0.9, cut
  // to 0, which the return then refuses.
  out = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000 + 0.5));
  return out.count() > 0;
}

// Exit status 2 marks a wrong command line, 1 a node that could not start. The text goes to
// standard error because a caller reads the URL from standard output.
int usageError(const std::string& message) {
  std::cerr << "qel-testnode: " << message << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qel;
  testnode::Options options;
  std::uint64_t port = 0;
  std::uint64_t blocks = 0;
  testnode::BuildOptions build;
  std::vector<std::pair<core::Address, std::uint64_t>> funds;
  std::vector<std::string> paths;
  std::string hostile;

  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    if (flag == "--help" || flag == "-h") {
      std::cout << kUsage;
      return 0;
    }
    // Flags without a value are handled before the check for a next argument, so that they may
    // stand last.
    if (flag == "--auto-mine") {
      options.auto_mine = true;
      continue;
    }
    if (flag == "--no-nodeinfo") {
      options.nodeinfo_supported = false;
      continue;
    }
    // Whatever follows is taken as the value, even another flag: "--network --blocks" names the
    // network "--blocks".
    if (i + 1 >= args.size()) return usageError(flag + " needs a value");
    std::string value = args[++i];
    if (flag == "--port") {
      if (!parseU64(value, port) || port > 65535) return usageError("bad port " + value);
    } else if (flag == "--network") {
      options.network = value;
    } else if (flag == "--path") {
      paths.push_back(value);
    } else if (flag == "--fund") {
      auto eq = value.find('=');
      std::uint64_t units = 0;
      auto address = core::ParseAddress(value.substr(0, eq == std::string::npos ? value.size() : eq));
      // The missing "=" is tested first: with eq at npos, eq + 1 would wrap to 0 and the whole
      // value would be read as units.
      if (eq == std::string::npos || !address || !parseU64(value.substr(eq + 1), units)) {
        return usageError("--fund wants ADDRESS=UNITS, got " + value);
      }
      funds.emplace_back(*address, units);
    } else if (flag == "--blocks") {
      if (!parseU64(value, blocks)) return usageError("bad block count " + value);
    } else if (flag == "--miner" || flag == "--watch") {
      auto address = core::ParseAddress(value);
      if (!address) return usageError(address.error().message());
      if (flag == "--miner") {
        build.Miner = *address;
        // Needed in both places: build.Miner is for the chain built at start, options.miner for
        // blocks mined while serving.
        options.miner = *address;
      } else {
        build.Watch = *address;
      }
    } else if (flag == "--send-fee") {
      if (!parseU64(value, options.send_fee)) return usageError("bad send fee " + value);
    } else if (flag == "--block-every") {
      if (!parseSeconds(value, options.block_every)) return usageError("bad interval " + value);
    } else if (flag == "--idle-block-every") {
      if (!parseSeconds(value, options.idle_block_every)) return usageError("bad interval " + value);
    } else if (flag == "--hostile") {
      // Builds the shape only to check the name, so a typing error ends here with the usage text;
      // the replies are built again when the node is made.
      if (!testnode::HostileShape(value)) return usageError("unknown hostile shape " + value);
      hostile = value;
    } else if (flag == "--fee-address") {
      options.fee_address = value;
    } else {
      return usageError("unknown flag " + flag);
    }
  }
  if (!paths.empty()) options.paths = paths;
  // The built chain ends about now, so block times look natural in a wallet.
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Counts 60 seconds for each block: with --blocks 100 the genesis time lies 6000 seconds back.
  options.genesis_time = now - static_cast<std::int64_t>(blocks * 60);

  // Block the stop signals before any thread starts, then wait for one of them below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Threads inherit this mask, so neither signal can end the process by its default action; it
  // stays pending until sigwait takes it and Stop can run.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  if (!hostile.empty()) {
    testnode::HostileNode node(*testnode::HostileShape(hostile));
    if (auto started = node.Start(static_cast<int>(port)); !started) {
      std::cerr << "qel-testnode: " << started.error().message() << "\n";
      return 1;
    }
    // endl flushes, so a parent process reading through a pipe gets the URL at once.
    std::cout << node.RPCURL() << std::endl;
    int sig = 0;
    sigwait(&stop_signals, &sig);
    node.Stop();
    return 0;
  }

  testnode::TestNode node(options);
  // Accounts and blocks are in place before Start, so the first request already sees the finished
  // chain.
  for (const auto& [address, units] : funds) node.Fund(address, units);
  if (blocks > 0) node.BuildChain(blocks, build);
  if (auto started = node.Start(static_cast<int>(port)); !started) {
    std::cerr << "qel-testnode: " << started.error().message() << "\n";
    return 1;
  }
  std::cout << node.RPCURL() << std::endl;
  std::cerr << "qel-testnode: serving " << node.Height() << " blocks on network " << options.network
            << "; stop with Ctrl+C\n";

  int sig = 0;
  sigwait(&stop_signals, &sig);
  node.Stop();
  return 0;
}
