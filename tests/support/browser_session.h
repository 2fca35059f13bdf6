// The wallet in browser mode as a user's browser meets it: the real binary started in the
// background (its URL read from standard error) and plain HTTP/1.1 over kept connections, with
// every byte of the request under the caller's control.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qel::test {

struct HttpResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;
  // The value of the first header with this name (any letter case); empty when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

// One TCP connection to 127.0.0.1:port, kept open across requests.
class HttpConnection {
 public:
  explicit HttpConnection(int port);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(std::string_view bytes);
  // One response framed by its Content-Length; nullopt on a closed connection or time-out.
  std::optional<HttpResponse> Read(int timeout_ms = 15000);
  std::optional<HttpResponse> Exchange(std::string_view request, int timeout_ms = 15000);
  // True when the server closes the connection within the time (what it sends first is kept).
  bool ClosedByPeer(int timeout_ms);

 private:
  int fd_ = -1;
  std::string buffer_;
};

// A request's text: the line, "Host: host", the extra header lines as given, and, when a body
// is given, its Content-Length and the body.
std::string RawRequest(std::string_view method, std::string_view target, std::string_view host,
                       const std::vector<std::string>& header_lines = {},
                       std::optional<std::string_view> body = std::nullopt);

// qel-wallet -browser running in the background until destroyed.
class BrowserWallet {
 public:
  struct Options {
    std::filesystem::path home;                                  // QEL_HOME
    std::vector<std::string> words = {"-browser"};               // after the program name
    std::map<std::string, std::optional<std::string>> env;       // set (or removed) on top
    std::string program;                                         // default: the built wallet
  };
  explicit BrowserWallet(Options options);
  ~BrowserWallet();
  BrowserWallet(const BrowserWallet&) = delete;
  BrowserWallet& operator=(const BrowserWallet&) = delete;

  // False when no URL appeared on standard error within 30 seconds.
  bool started() const { return !url_.empty(); }
  const std::string& url() const { return url_; }
  const std::string& host() const { return host_; }  // "127.0.0.1:PORT"
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  pid_t pid() const { return pid_; }

  // Standard error so far.
  std::string err() const;
  // Waits for standard error to contain text.
  bool WaitForErr(std::string_view text, int timeout_ms);
  // The exit status once the program ended by itself within the time (128 + signal when a
  // signal ended it); nullopt while it still runs.
  std::optional<int> WaitExit(int timeout_ms);

  // A bridge call as the page makes it, on a connection of its own.
  std::optional<HttpResponse> Call(std::string_view body);

 private:
  pid_t pid_ = -1;
  int err_fd_ = -1;
  // Set when the wallet is gone: a program it started (a browser, Wine's own) may still hold
  // the other end of its standard error, and the reader must not wait for that to close.
  std::atomic<bool> reader_stop_{false};
  std::thread reader_;
  mutable std::mutex mu_;
  std::string err_;
  std::optional<int> status_;
  std::string url_, host_, token_;
  int port_ = 0;
};

}  // namespace qel::test
