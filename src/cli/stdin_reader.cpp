#include "cli/stdin_reader.h"

#include <unistd.h>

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
  // Collect into secret storage, growing by copying into a bigger secret buffer and wiping
  // the old one, so no ordinary allocation ever holds the bytes.
  util::SecretBytes collected;
  bool ended = readInto([&](const char* data, std::size_t size) {
    util::SecretBytes bigger(collected.size() + size);
    if (!collected.empty()) std::memcpy(bigger.data(), collected.data(), collected.size());
    std::memcpy(bigger.data() + collected.size(), data, size);
    collected = std::move(bigger);
  });
  line = std::move(collected);
  return ended;
}

StdinReader& Stdin() {
  static StdinReader reader(STDIN_FILENO);
  return reader;
}

}  // namespace qel::cli
