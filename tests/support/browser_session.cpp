/*
 * Drives the wallet program from outside, through its standard error and through raw HTTP/1.1 on
 * loopback sockets. BrowserWallet starts the program, lets a reader thread gather its standard
 * error, and takes address, port and token from the URL printed there. HttpConnection sends bytes
 * as given and cuts responses out of a buffer that lives as long as the connection. The reader and
 * the callers share err_ under mu_. On destruction the program ends first, then the reader, and
 * the pipe is closed last.
 */
#include "support/browser_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>

extern char** environ;

namespace qel::test {
namespace {

// The casts matter: tolower is undefined for a negative char.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Stops at 0 because poll takes a negative time-out as no time-out at all.
int MillisLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (SameName(k, name)) return v;
  }
  return {};
}

// Tells an absent header from one with an empty value, which header() returns alike.
bool HttpResponse::has_header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (SameName(k, name)) return true;
  }
  return false;
}

// On failure fd_ is -1, so connected() is false and the destructor has nothing to close.
HttpConnection::HttpConnection(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  int one = 1;
  // Without this, small pieces sent one after another could be held back until earlier ones are
  // acknowledged.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) close(fd_);
}

// send may take only part of the bytes, so the loop drops what went out and continues with the
// rest. MSG_NOSIGNAL makes writing to a closed connection an error return; otherwise SIGPIPE could
// end the test process.
bool HttpConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Fills buffer_ up to the blank line after the head, then until the whole body is there. Bytes
// beyond that stay for the next Read, so responses that arrive together come out one at a time.
// The deadline covers the whole response, not each wait.
std::optional<HttpResponse> HttpConnection::Read(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const auto fill = [&]() -> bool {
    pollfd p{fd_, POLLIN, 0};
    const int rc = poll(&p, 1, MillisLeft(deadline));
    if (rc <= 0) return false;
    char chunk[65536];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t head_end;
  while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return std::nullopt;
  }
  HttpResponse res;
  const std::string head = buffer_.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string status_line = head.substr(0, line_end);
  // "HTTP/1.1 " takes 9 characters and the status code 3, so a shorter line has no complete code
  // to read.
  if (status_line.size() < 12) return std::nullopt;
  res.status = std::stoi(status_line.substr(9, 3));
  // line_end stands on the CRLF before the next header line. The head was cut before its blank
  // line, so the last header has no CRLF and find returns npos there, which ends the loop.
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    res.headers.emplace_back(line.substr(0, colon), value);
  }
  const std::size_t length = res.has_header("Content-Length") ? std::stoul(res.header("Content-Length")) : 0;
  buffer_.erase(0, head_end + 4);
  while (buffer_.size() < length) {
    if (!fill()) return std::nullopt;
  }
  res.body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return res;
}

std::optional<HttpResponse> HttpConnection::Exchange(std::string_view request, int timeout_ms) {
  if (!Send(request)) return std::nullopt;
  return Read(timeout_ms);
}

// Readable does not yet mean closed: recv has to return 0 or an error. Data that comes first goes
// to buffer_, where a later Read can still find a complete response.
bool HttpConnection::ClosedByPeer(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, MillisLeft(deadline)) <= 0) return false;
    char chunk[4096];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return true;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string RawRequest(std::string_view method, std::string_view target, std::string_view host,
                       const std::vector<std::string>& header_lines, std::optional<std::string_view> body) {
  std::string out;
  out.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  out.append("Host: ").append(host).append("\r\n");
  for (const std::string& line : header_lines) out.append(line).append("\r\n");
  // An empty body still sends Content-Length: 0; no body sends no such header.
  if (body) out.append("Content-Length: ").append(std::to_string(body->size())).append("\r\n");
  out.append("\r\n");
  if (body) out.append(*body);
  return out;
}

// Environment and arguments are built before fork, so the child makes only plain system calls up
// to execve. Allocating there could block on a lock that another thread held at the fork. An early
// return leaves url_ empty and started() false.
BrowserWallet::BrowserWallet(Options options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    const auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // The order decides who wins: inherited variables, then home, then the two removals, and last
  // options.env, which can set or remove any of them again.
  if (!options.home.empty()) env["QEL_HOME"] = options.home.string();
  env.erase("QEL_PASSPHRASE");
  env.erase("QEL_NETWORK");
  for (const auto& [k, v] : options.env) {
    if (v) env[k] = *v; else env.erase(k);
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // These pointers reach into env_strings, which must not change from here to execve.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv{options.program.empty() ? std::string(QEL_WALLET_BIN) : options.program};
  argv.insert(argv.end(), options.words.begin(), options.words.end());
  std::vector<char*> args;
  for (auto& s : argv) args.push_back(s.data());
  args.push_back(nullptr);

  int err_pipe[2];
  // O_CLOEXEC keeps both pipe ends out of the started program; the copy that dup2 puts on
  // descriptor 2 does not carry the flag and stays open.
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(err_pipe[1], 2);
    // In a process group of its own the program does not get a Ctrl+C typed at the tests'
    // terminal.
    setpgid(0, 0);
    execve(args[0], args.data(), envp.data());
    // _exit skips the exit handlers and unwritten stdio buffers copied from the test process.
    _exit(127);
  }
  // While this process held a write end, the reader would never see the end of the pipe.
  close(err_pipe[1]);
  err_fd_ = err_pipe[0];
  reader_ = std::thread([this] {
    char chunk[4096];
    for (;;) {
      pollfd ready{err_fd_, POLLIN, 0};
      const int polled = poll(&ready, 1, 200);
      if (polled < 0 && errno == EINTR) continue;
      if (polled == 0) {
        // Looked at only when poll times out, so output already waiting in the pipe is read before
        // the thread ends.
        if (reader_stop_) break;
        continue;
      }
      const ssize_t n = read(err_fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard lock(mu_);
      err_.append(chunk, static_cast<std::size_t>(n));
    }
  });
  if (!WaitForErr("(Ctrl+C here quits).\n", 30000)) return;
  // Group 1 is the whole URL, 2 address and port, 3 the port and 4 the token. text has to outlive
  // m, which points into it.
  static const std::regex url_re(R"(  (http://(127\.0\.0\.1:(\d+))/\?t=([0-9a-f]*))\n)");
  std::smatch m;
  const std::string text = err();
  if (std::regex_search(text, m, url_re)) {
    url_ = m[1];
    host_ = m[2];
    port_ = std::stoi(m[3]);
    token_ = m[4];
  }
}

BrowserWallet::~BrowserWallet() {
  // Ended as a user would (Ctrl+C), so that the program closes what it holds itself: Wine's
  // server was seen keeping the sockets of a killed program and polling them forever.
  if (pid_ > 0 && !WaitExit(0)) kill(pid_, SIGINT);
  // WaitExit remembers a status it has collected, so a program that already ended is not signalled
  // again.
  if (pid_ > 0 && !WaitExit(5000)) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
  }
  // The reader must be joined before err_fd_ is closed, as it still polls that descriptor. It is
  // not joinable when the constructor returned before starting it.
  reader_stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (err_fd_ >= 0) close(err_fd_);
}

// Returns a copy, since the reader may append as soon as the lock is released.
std::string BrowserWallet::err() const {
  std::lock_guard lock(mu_);
  return err_;
}

bool BrowserWallet::WaitForErr(std::string_view text, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (err().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<int> BrowserWallet::WaitExit(int timeout_ms) {
  // waitpid hands out a child's status once, so later calls answer from here.
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Exit code 3 gives 3; an end by SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::optional<HttpResponse> BrowserWallet::Call(std::string_view body) {
  HttpConnection conn(port_);
  return conn.Exchange(RawRequest("POST", "/api", host_,
                                  {"Content-Type: application/json", "X-QEL-Token: " + token_}, body));
}

}  // namespace qel::test
