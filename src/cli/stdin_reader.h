// The one buffered reader over standard input. Every line the command line reads from standard
// input goes through it, so input read ahead for one prompt is still there for the next.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "util/secret.h"

namespace qel::cli {

class StdinReader {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  explicit StdinReader(int fd) : fd_(fd) {}
  StdinReader(const StdinReader&) = delete;
  StdinReader& operator=(const StdinReader&) = delete;
  ~StdinReader();

  // Reads up to and including the next '\n' into line (replacing its contents). Returns true
  // when the line ended with '\n'; false when end of input or a read error came first, in which
  // case line holds what was read before it (possibly nothing).
  bool ReadLine(std::string& line);

  // The same for a secret (a passphrase): the bytes never pass through an ordinary string, and
  // the reader's buffer is wiped as they are handed out. A line longer than kMaxSecretLine
  // bytes is read to its end and dropped: line is then empty and the result false.
  static constexpr std::size_t kMaxSecretLine = 1u << 20;
  bool ReadLine(util::SecretBytes& line);

  enum class SecretLine { kLine, kEndOfInput, kTooLong };
  // ReadLine for a secret with a limit of max_bytes, line end included. kEndOfInput: end of input
  // or an error came before a line end (line holds what came before it); kTooLong: the line
  // was longer and is dropped (line is empty).
  SecretLine ReadSecretLine(util::SecretBytes& line, std::size_t max_bytes);

 private:
  // Hands the bytes through the next '\n' to append(data, size); false at end or error.
  template <class Append>
  bool readInto(Append&& append);
  bool fill();

  int fd_;
  std::array<char, kBufferSize> buf_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// The process-wide reader over file descriptor 0, made on first use.
StdinReader& Stdin();

}  // namespace qel::cli
