// Reading the members of one JSON record: keys matched regardless of letter case (an exact match
// first), absent and null members left as they are, and the first member of the wrong type
// failing the record with a clear message. Used for node replies and the program's own caches.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/json.h"
#include "util/quote.h"

namespace qel::winwallet {

class RecordReader {
 public:
  explicit RecordReader(const util::Json& j);

  RecordReader& text(std::string_view key, std::string& out);
  RecordReader& u64(std::string_view key, std::uint64_t& out);
  RecordReader& i64(std::string_view key, std::int64_t& out);
  RecordReader& i32(std::string_view key, int& out);
  RecordReader& boolean(std::string_view key, bool& out);
  // A list decoded with the element type's `util::Status from_json(const util::Json&, T&)`.
  template <class T>
  RecordReader& list(std::string_view key, std::vector<T>& out) {
    if (const util::Json* v = member(key)) {
      auto decoded = from_json(*v, out);
      if (!decoded) {
        status_ = util::fail(decoded.error().wrap(fmt::format("{}: {}", util::Quoted(key), decoded.error().message())));
      }
    }
    return *this;
  }

  // The member to read, or nullptr when it is absent, null, or an earlier member failed.
  const util::Json* member(std::string_view key) const;
  // Fails the record: "%q should be <expected>".
  void bad(std::string_view key, std::string_view expected);

  util::Status done() const { return status_; }

 private:
  const util::Json& j_;
  util::Status status_;
};

}  // namespace qel::winwallet
