// Reading the members of one JSON record that this program wrote earlier (cache files): keys
// matched regardless of letter case, absent and null members left as they are, and the first
// member of the wrong type failing the record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"

namespace qel::winwallet {

class RecordReader {
 public:
  explicit RecordReader(const util::Json& j);

  RecordReader& text(std::string_view key, std::string& out);
  RecordReader& u64(std::string_view key, std::uint64_t& out);
  RecordReader& i64(std::string_view key, std::int64_t& out);
  RecordReader& i32(std::string_view key, int& out);
  RecordReader& boolean(std::string_view key, bool& out);
  // The member itself when present, not null and no earlier member failed; else nullptr.
  const util::Json* member(std::string_view key) const;
  // Marks the record as failed because of this member.
  void bad(std::string_view key);

  util::Status done() const { return status_; }

 private:
  const util::Json& j_;
  util::Status status_;
};

}  // namespace qel::winwallet
