// A small QEL node for tests and for trying the wallet without a network: JSON-RPC over HTTP on
// 127.0.0.1, an in-memory chain, fault injection and a log of the requests it received.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/address.h"
#include "testnode/chain.h"
#include "util/error.h"
#include "util/json.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace qel::testnode {

class NodeServer;

// A scripted misbehaviour for requests of one method (or of every method with "*").
struct Fault {
  enum class Kind {
    Status,    // answer `status` with `body` (text/plain)
    Body,      // answer 200 with `body` verbatim (HTML, a JSON array, ...) as `content_type`
    Result,    // a normal envelope whose result is `value` (a result of the wrong type)
    Error,     // an envelope whose "error" member is `value`
    Envelope,  // `value` as the whole reply object
    Huge,      // 200 with a JSON-looking body of `size` bytes
    Stall,     // a reply that starts and never ends (white space trickles until the client leaves)
    Delay,     // wait `delay`, then answer normally
    CutOff,    // start a reply, then close the connection in the middle of the body
    Redirect,  // 302 to `location`
    Reset,     // read the request, then reset the connection without an answer
  };
  Kind kind = Kind::Status;
  int status = 500;
  std::string body{};
  std::string content_type = "text/html";
  util::Json value{};
  std::size_t size = 0;
  std::chrono::milliseconds delay{0};
  std::string location{};
  int times = -1;  // how many requests it applies to; -1: all

  static Fault HTTPStatus(int status, std::string body = "");
  static Fault HTML();
  static Fault Raw(std::string body, std::string content_type = "application/json");
  static Fault WrongResult(util::Json value);
  static Fault ErrorMember(util::Json value);
  static Fault Reply(util::Json value);
  static Fault HugeBody(std::size_t bytes);
  static Fault StallForever();
  static Fault DelayBy(std::chrono::milliseconds delay);
  static Fault CutMidBody();
  static Fault RedirectTo(std::string location);
  static Fault ResetConnection();
};

struct LogEntry {
  std::string path;
  std::string method;  // "" when the body was not a JSON-RPC request
  util::Json params;
  util::Json id;
  std::string body{};
  std::string remote;  // "address:port" of the connection it came on
};

struct Options {
  std::string network = "mainnet";       // what getinfo and getnodeinfo report
  std::vector<std::string> paths{"/rpc"};  // where the node answers JSON-RPC
  std::uint64_t send_fee = 0;            // units per send; 0: free
  std::string fee_address;               // sent as is, so a test may give a bad one
  bool nodeinfo_supported = true;        // false: "getnodeinfo" is refused as unknown
  bool auto_mine = false;                // mine one block after every accepted send
  core::Address miner;                   // rewards of auto-mined blocks
  // Mining on a clock, as a real chain does: a block this often while transactions wait (0: off),
  // and a plain block this often when nothing has been mined for that long (0: off).
  std::chrono::milliseconds block_every{0};
  std::chrono::milliseconds idle_block_every{0};
  std::int64_t genesis_time = 1794268800;
  std::string genesis_tag;  // a different tag gives a different genesis hash (another chain)
  std::int64_t peers = 8;
  std::size_t threads = 64;  // server threads; stalled replies each hold one
};

class TestNode {
 public:
  explicit TestNode(Options options = {});
  ~TestNode();
  TestNode(const TestNode&) = delete;
  TestNode& operator=(const TestNode&) = delete;

  // Listens on 127.0.0.1 (port 0: chosen by the system) and serves on background threads.
  util::Status Start(int port = 0);
  // Ends stalled replies, stops serving and waits for the server threads. Idempotent.
  void Stop();
  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" (no path).
  std::string URL() const;
  // URL() plus the first served path.
  std::string RPCURL() const;

  // Chain, under the node's lock.
  void Fund(const core::Address& address, std::uint64_t units);
  std::uint64_t Mine(std::uint64_t blocks, const core::Address& miner);
  std::uint64_t BuildChain(std::uint64_t blocks, const BuildOptions& options = {});
  std::uint64_t Height() const;
  AccountState Account(const core::Address& address) const;
  std::uint64_t NextNonce(const core::Address& address) const;
  std::vector<ChainTx> Mempool() const;
  std::optional<Block> BlockAt(std::uint64_t height) const;

  // Behaviour, changeable while serving.
  void SetNetwork(std::string network);
  void SetSendFee(std::uint64_t units, std::string fee_address);
  void SetNodeInfoSupported(bool supported);
  void SetAutoMine(bool on, const core::Address& miner = {});
  void SetPaths(std::vector<std::string> paths);
  // Requests to this path get this status ("404 Not Found", "405 Method Not Allowed", ...).
  void SetPathStatus(std::string path, int status);
  void SetFault(std::string method, Fault fault);
  void ClearFaults();
  // "getblock" of this height is refused with a node error the next `times` times.
  void FailHeight(std::uint64_t height, int times);
  // "getblock" of this height gets this fault (its `times` counts only those requests).
  void FaultHeight(std::uint64_t height, Fault fault);

  // What the node was asked.
  std::vector<LogEntry> Requests() const;
  std::size_t RequestCount(std::string_view method) const;
  // TCP connections accepted since the start or the last ClearLog.
  std::size_t Connections() const;
  void ClearLog();

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  void answer(const util::Json& request, httplib::Response& res, const std::optional<Fault>& fault);
  util::Json dispatch(const std::string& method, const util::Json& params);
  util::Json blockJSON(const Block& b) const;
  std::optional<Fault> takeFault(const std::string& method, const util::Json& params);
  // The clock miner's loop, until Stop.
  void mineOnTheClock();

  mutable std::mutex mu_;  // chain, settings, faults and log
  Options options_;
  Chain chain_;
  std::map<std::string, int> path_status_;
  std::map<std::string, Fault> faults_;
  std::map<std::uint64_t, int> failing_heights_;
  std::map<std::uint64_t, Fault> height_faults_;
  std::vector<LogEntry> log_;

  std::unique_ptr<NodeServer> server_;
  std::thread serve_thread_;
  std::thread clock_miner_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex stop_mu_;
  std::condition_variable stop_cv_;
};

// Units as coin text: "1.5" for 150000000, "0" for 0.
std::string CoinText(std::uint64_t units);

}  // namespace qel::testnode
