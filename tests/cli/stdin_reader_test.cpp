/*
 * Checks StdinReader over real pipes, which a writer thread fills and then closes so that the
 * reader meets a true end of input. ReadLine returns true for a line that ended in a newline and
 * keeps that ending; at the end of input or on a read error it returns false and leaves whatever
 * remained unended, perhaps nothing.
 */
#include "cli/stdin_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace qel::cli {
namespace {

// A pipe whose write end is filled by a thread and then closed.
class Pipe {
 public:
  explicit Pipe(std::string input) {
    EXPECT_EQ(::pipe(fds_), 0);
    writer_ = std::thread([fd = fds_[1], input = std::move(input)] {
      std::size_t done = 0;
      while (done < input.size()) {
        ssize_t n = ::write(fd, input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  ~Pipe() {
    // Joining before the read end closes keeps the writer from writing into a broken pipe. Input
    // larger than the pipe holds must be read first, or this join never returns.
    writer_.join();
    ::close(fds_[0]);
  }
  int fd() const { return fds_[0]; }

 private:
  int fds_[2]{-1, -1};
  std::thread writer_;
};

TEST(StdinReader, LinesKeepTheirEndsAndTheRestStaysForTheNextRead) {
  Pipe pipe("first\r\nsecond\n\nlast");
  StdinReader reader(pipe.fd());
  std::string line;
  EXPECT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "first\r\n");
  EXPECT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "second\n");
  EXPECT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "\n");
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_EQ(line, "");
}

TEST(StdinReader, LinesLongerThanTheBuffer) {
  const std::string longer(3 * StdinReader::kBufferSize + 17, 'p');
  Pipe pipe(longer + "\nnext\n");
  StdinReader reader(pipe.fd());
  util::SecretBytes secret;
  EXPECT_TRUE(reader.ReadLine(secret));
  EXPECT_EQ(secret.view(), longer + "\n");
  std::string line;
  EXPECT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "next\n");
}

TEST(StdinReader, SecretLineAtEndOfInput) {
  Pipe pipe("");
  StdinReader reader(pipe.fd());
  util::SecretBytes secret = util::SecretBytes::FromString("old");
  EXPECT_FALSE(reader.ReadLine(secret));
  EXPECT_TRUE(secret.empty());
}

TEST(StdinReader, ReadErrorIsReported) {
  // Reading descriptor -1 fails at once, and the stale text must still be cleared.
  StdinReader reader(-1);
  std::string line = "stale";
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_EQ(line, "");
}

}  // namespace
}  // namespace qel::cli
