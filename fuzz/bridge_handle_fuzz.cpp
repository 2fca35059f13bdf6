// The bridge's handle with any method name and any params bytes, several calls per input against
// one App, as a page (or anything that got hold of the token) could send them. Each input starts
// from an empty data folder, a fake desktop and a node address where nothing listens, so every
// call ends quickly and inputs do not depend on one another.
//
// Input: one call per line, the method name up to the first space and the params after it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge/app.h"
#include "bridge/dialogs.h"
#include "fuzz_support.h"
#include "util/json.h"
#include "wallet/keystore.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kMaxCalls = 8;

// The desktop, answered at once: file dialogs choose one file of the data folder, so a saveText
// followed by loadTxFile or openWalletFile reads back what the input wrote.
class FakeDialogs : public qel::bridge::Dialogs {
 public:
  explicit FakeDialogs(fs::path chosen) : chosen_(std::move(chosen)) {}
  qel::util::Status Clipboard(const std::string&) override { return {}; }
  qel::util::Result<std::string> Open(const std::string&, const std::string&) override { return chosen_.string(); }
  void OpenFolder(const std::string&) override {}
  qel::util::Result<std::string> Save(const std::string&, const std::string&, const std::string&) override {
    return chosen_.string();
  }

 private:
  fs::path chosen_;
};

// A loopback port that refuses connections at once: bound, never listening, held for the whole
// run so no other program can take it.
std::string ClosedNodeURL() {
  static const std::string url = [] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    qel::fuzz::Check(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                         ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0,
                     "closed port");
    return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/rpc";
  }();
  return url;
}

// Node addresses and file paths stay inside the run's sandbox: a node URL is the closed port with
// the input's bytes as the rest of its path, and a call whose path is absolute or climbs out with
// ".." is not run (relative paths land in the data folder, the working folder of the run).
bool Confine(std::string_view method, std::string& params) {
  if (method == "setNode" || method == "testNode") {
    params = qel::util::DumpJSON(qel::util::Json::object({{"url", ClosedNodeURL() + params}}), {.indent = -1});
    return true;
  }
  const auto parsed = qel::util::ParseJSON(params);
  if (!parsed || !parsed->is_object()) return true;
  for (const auto& [key, value] : parsed->items()) {
    std::string lower = key;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "path" || !value.is_string()) continue;  // keys match without regard to case
    const std::string path = value.get<std::string>();
    if (path.starts_with('/') || path.find("..") != std::string::npos) return false;
  }
  return true;
}

std::vector<std::pair<std::string, std::string>> Calls(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> calls;
  while (!text.empty() && calls.size() < kMaxCalls) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    const std::size_t sp = line.find(' ');
    calls.emplace_back(std::string(line.substr(0, sp)), sp == std::string_view::npos ? "" : std::string(line.substr(sp + 1)));
  }
  return calls;
}

qel::fuzz::Seeds MakeSeeds() {
  const std::string pass = "[49,50,51,52,53,54,55,56]";
  return {
      "state\nstatus\nrecent\ncachedHistory",
      "create {\"pass\":" + pass + ",\"key\":\"4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318\"}\n"
      "plan {\"to\":\"0x00000000000000000000000000000000000000ff\",\"amount\":\"1\",\"nonce\":3}\n"
      "sign {\"req\":{\"to\":\"0x00000000000000000000000000000000000000ff\",\"amount\":\"1\",\"nonce\":3},\"pass\":" + pass + "}",
      "create {\"pass\":" + pass + ",\"path\":\"other.json\"}\nexport {\"pass\":" + pass + "}\n"
      "passwd {\"old\":" + pass + ",\"new\":[57,57,57,57,57,57,57,57,57]}\nbackup",
      "send {\"req\":{\"to\":\"x\",\"amount\":\"all\"},\"pass\":\"text\",\"confirm\":{\"to\":1}}",
      "book {\"op\":\"add\",\"name\":\"<b>x</b>\",\"address\":\"0x00000000000000000000000000000000000000ff\"}\n"
      "book {\"op\":\"remove\",\"address\":\"0x00000000000000000000000000000000000000FF\"}\nsetFee {\"fee\":\"0.0001\"}",
      "setNode /x?y\ntestNode \nsetNetwork {\"name\":\"testnet\"}\nnewWalletPath\nopenWalletFile",
      "scanStart\nscanStatus\nscanCancel\nscanStatus",
      "qr {\"text\":\"qel:0x00000000000000000000000000000000000000ff\",\"size\":-1}\n"
      "link {\"address\":\"0x1\",\"amount\":\"1.5\",\"label\":\"a&b\"}\nparseLink {\"text\":\"qel:0x1?amount=x\"}",
      "checkAmount {\"amount\":\"18446744073.70955161\"}\ncheckAddress {\"address\":\"0X00\"}\ndecode {\"hex\":\"00\"}\n"
      "broadcast {\"hex\":\"zz\"}",
      "saveText {\"name\":\"a.hex\",\"text\":\"00ff\",\"filter\":\"\"}\nloadTxFile\nuseWallet {\"path\":\"\"}\n"
      "clipboard {\"text\":\"\"}\nopenDataDir",
      "state null\nstatus [[[[[[[[\nunknown\x01 {}\nState {}",
  };
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel;
  static const bool ready = [] {
    fuzz::UseScratchHome();
    // Wallets made by an input open in a millisecond, not a second.
    wallet::SetEncryptCostForTesting({1024, 8, 1});
    return ::unsetenv("QEL_NETWORK") == 0 && ::chdir(fuzz::ScratchDir().c_str()) == 0;
  }();
  fuzz::Check(ready, "sandbox ready");

  std::vector<std::pair<std::string, std::string>> calls = Calls(fuzz::AsText(data, size));
  for (auto& [method, params] : calls) {
    if (!Confine(method, params)) return -1;
  }
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(fuzz::ScratchDir())) left.push_back(entry.path());
  for (const auto& path : left) fs::remove_all(path);
  {
    auto app = bridge::App::New({.node = ClosedNodeURL()});
    app->setDialogs(std::make_shared<FakeDialogs>(fuzz::ScratchDir() / "chosen.txt"));
    std::int64_t id = static_cast<std::int64_t>(size) - 4;
    for (const auto& [method, params] : calls) {
      const bridge::ApiReply reply = app->handle(++id, method, params);
      fuzz::Check(reply.id == id, "reply carries the request's id");
      fuzz::Check(reply.ok == reply.error.empty(), "a reply fails exactly when it has an error");
      fuzz::Check(reply.ok || !reply.result, "a failed reply carries no result");
      fuzz::Check(!reply.error.starts_with("internal error"), "a method failed in a way it did not foresee");
      const auto encoded = util::ParseJSON(bridge::EncodeReply(reply));
      fuzz::Check(encoded && encoded->is_object(), "the reply encodes as one JSON object");
    }
  }  // the App goes, and a scan it started ends with it
  return 0;
}
