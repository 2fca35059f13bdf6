// A hostile node: answers on 127.0.0.1 with replies no honest node sends, written byte for byte
// on a plain socket so that they may break any rule of HTTP and JSON-RPC (a status line with
// control codes, a head followed by silence, bodies built to blow up a client).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "util/error.h"

namespace qel::testnode {

// One reply: the whole HTTP head (status line and headers, without the blank line that ends it,
// which is added) and the body. Content-Length and "Connection: close" are added too.
// stall: after the head, send nothing and hold the connection until the node stops.
struct RawReply {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json";
  std::string body;
  bool stall = false;
};

// A JSON-RPC envelope around a result or an error given as JSON text.
std::string ResultBody(std::string_view result_json);
std::string ErrorBody(std::string_view error_json);

// The named shapes of attack, for the test node's --hostile flag and for tests:
//   deep        result nested 100000 levels ("[[[...]]]", 200 KB)
//   deep-error  error without a message nested 40000 levels
//   wide        32 MiB of "{}," as every list and as the getinfo record's members
//   dense       32 MiB of small records as every list, packed as tightly as a reply may be
//   long-error  an error message of 30 MiB
//   terminal    control codes (clear screen, OSC 52 clipboard, bidirectional override) in every
//               text: network, node name, fee, mempool and block fields, error messages
//   markup      for a page: HTML markup, a script and a direction isolate in every text (the
//               network too); markup-fee the same with an honest network name, so sends plan
//   reason      404 with control codes in the status line's reason phrase
//   stall-body  the head of a reply, then silence
//   height      getinfo claims height 2^64-1
// Each maps methods to replies; "*" answers any other method. nullopt for an unknown name.
// victim: the address the block and mempool records pay (getbalance answers for the address
// asked).
std::optional<std::map<std::string, RawReply>> HostileShape(
    std::string_view name, std::string_view victim = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23");
// The names HostileShape knows, for usage texts.
std::vector<std::string> HostileShapeNames();

class HostileNode {
 public:
  explicit HostileNode(std::map<std::string, RawReply> replies);
  ~HostileNode();
  HostileNode(const HostileNode&) = delete;
  HostileNode& operator=(const HostileNode&) = delete;

  // Listens on 127.0.0.1 (port 0: chosen by the system) and serves on background threads.
  util::Status Start(int port = 0);
  // Closes every connection, stalled ones too, and waits for the threads. Idempotent.
  void Stop();
  // "http://127.0.0.1:<port>/rpc"
  std::string RPCURL() const;
  // Methods asked so far, in order.
  std::vector<std::string> Methods() const;

 private:
  void serve(int fd);
  const RawReply& replyFor(const std::string& method) const;

  std::map<std::string, RawReply> replies_;
  int listen_fd_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};  // written at Stop: ends accept and every stall
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  mutable std::mutex mu_;
  std::vector<std::thread> workers_;  // guarded by mu_
  std::vector<std::string> methods_;  // guarded by mu_
};

}  // namespace qel::testnode
