/*
 * Feeds a file to nlohmann's stream parser through a buffer that refills from a descriptor, so at
 * most 64 KiB of the text is in the buffer at a time. A read error or a passed size cap reaches
 * the parser only as end of input. The buffer therefore records why it stopped, and ParseJSONFile
 * looks at that before it believes the parser's result.
 */
#include "util/json_file.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <istream>
#include <streambuf>

#include "util/files.h"

namespace qel::util {
namespace {

// Reads a descriptor in large pieces and ends the stream early, with a note, past max bytes.
class CappedFileBuf final : public std::streambuf {
 public:
  // Takes over fd: the destructor closes it on every way out of ParseJSONFile.
  CappedFileBuf(int fd, std::size_t max_bytes) : fd_(fd), left_(max_bytes) {}
  ~CappedFileBuf() override { ::close(fd_); }
  bool too_large() const { return too_large_; }
  int read_errno() const { return errno_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    for (;;) {
      ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        errno_ = errno;
        return traits_type::eof();
      }
      if (n == 0) return traits_type::eof();
      // The piece that crosses the cap is dropped whole. With 10 bytes left, a read of 10 passes
      // and leaves 0, while a read of 11 ends the stream.
      if (static_cast<std::size_t>(n) > left_) {
        too_large_ = true;
        return traits_type::eof();
      }
      left_ -= static_cast<std::size_t>(n);
      setg(buffer_, buffer_, buffer_ + n);
      return traits_type::to_int_type(*gptr());
    }
  }

 private:
  int fd_;
  std::size_t left_;
  bool too_large_ = false;
  int errno_ = 0;
  char buffer_[1 << 16];
};

}  // namespace

Result<Json> ParseJSONFile(const std::filesystem::path& path, std::size_t max_bytes,
                           const Json::parser_callback_t& callback) {
  auto fd = OpenForReading(path);
  if (!fd) return fail(fd.error());
  CappedFileBuf buf(*fd, max_bytes);
  std::istream in(&buf);
  Json value = Json::parse(in, callback, /*allow_exceptions=*/false);
  // These two tests come before the parser's verdict, because a text cut short usually parses as
  // invalid too and the real cause would be lost.
  if (buf.too_large()) return fail(fmt::format("{} is too large to be read", path.string()));
  if (buf.read_errno() != 0) return fail(SysError("read", path, buf.read_errno()));
  if (value.is_discarded()) return fail("invalid JSON");
  return value;
}

}  // namespace qel::util
