#include "cli/stdin_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace qel::cli {

StdinReader::~StdinReader() { util::Wipe(buf_.data(), buf_.size()); }

// End of input and read errors are not remembered: like a terminal after Ctrl+D, a later
// read may find more.
bool StdinReader::fill() {
  begin_ = end_ = 0;
  for (;;) {
    ssize_t n = ::read(fd_, buf_.data(), buf_.size());
    if (n > 0) {
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

template <class Append>
bool StdinReader::readInto(Append&& append) {
  for (;;) {
    if (begin_ == end_ && !fill()) return false;
    char* start = buf_.data() + begin_;
    std::size_t avail = end_ - begin_;
    auto* nl = static_cast<char*>(std::memchr(start, '\n', avail));
    std::size_t take = nl != nullptr ? static_cast<std::size_t>(nl - start) + 1 : avail;
    append(start, take);
    // Consumed bytes may be a passphrase: do not leave them in the buffer.
    util::Wipe(start, take);
    begin_ += take;
    if (nl != nullptr) return true;
  }
}

bool StdinReader::ReadLine(std::string& line) {
  line.clear();
  return readInto([&](const char* data, std::size_t size) { line.append(data, size); });
}

bool StdinReader::ReadLine(util::SecretBytes& line) {
  return ReadSecretLine(line, kMaxSecretLine) == SecretLine::kLine;
}

StdinReader::SecretLine StdinReader::ReadSecretLine(util::SecretBytes& line, std::size_t max_bytes) {
  // Collect into secret storage, growing by copying into a buffer twice the size and wiping the
  // old one: no ordinary allocation ever holds the bytes, and a long line costs linear time.
  util::SecretBytes collected;
  std::size_t used = 0;
  bool too_long = false;
  bool ended = readInto([&](const char* data, std::size_t size) {
    if (too_long) return;
    if (size > max_bytes - used) {
      too_long = true;
      collected.wipe();
      return;
    }
    if (size > collected.size() - used) {
      util::SecretBytes bigger(std::min(max_bytes, std::max({used + size, 2 * collected.size(), std::size_t{256}})));
      if (used > 0) std::memcpy(bigger.data(), collected.data(), used);
      collected = std::move(bigger);
    }
    std::memcpy(collected.data() + used, data, size);
    used += size;
  });
  if (too_long) {
    line = util::SecretBytes();
    return SecretLine::kTooLong;
  }
  line = util::SecretBytes(collected.span().first(used));
  return ended ? SecretLine::kLine : SecretLine::kEndOfInput;
}

StdinReader& Stdin() {
  static StdinReader reader(STDIN_FILENO);
  return reader;
}

}  // namespace qel::cli
