/*
 * Reads typed members out of a JSON object through chained calls that share one status. The first
 * failure sticks: from then on member() returns nullptr, so later reads leave their outputs alone
 * and the caller needs to check only once, at the end.
 */
#include "winwallet/record_reader.h"

#include <limits>

namespace qel::winwallet {

// Only a reference to j is kept, so the JSON value must outlive the reader.
RecordReader::RecordReader(const util::Json& j) : j_(j) {
  if (!j.is_object()) status_ = util::fail("expected an object");
}

const util::Json* RecordReader::member(std::string_view key) const {
  if (!status_) return nullptr;
  const util::Json* v = util::FindKey(j_, key);
  return (v == nullptr || v->is_null()) ? nullptr : v;
}

// An earlier error is never overwritten, so the message names the first member that failed.
void RecordReader::bad(std::string_view key, std::string_view expected) {
  if (status_) status_ = util::fail(fmt::format("{} should be {}", util::Quoted(key), expected));
}

RecordReader& RecordReader::text(std::string_view key, std::string& out) {
  if (const util::Json* v = member(key)) {
    if (v->is_string()) out = v->get<std::string>();
    else bad(key, "a text");
  }
  return *this;
}

RecordReader& RecordReader::u64(std::string_view key, std::uint64_t& out) {
  if (const util::Json* v = member(key)) {
    // Parsed text gives non-negative integers as unsigned; values built in code may be signed.
    if (v->is_number_unsigned()) out = v->get<std::uint64_t>();
    else if (v->is_number_integer() && v->get<std::int64_t>() >= 0) out = static_cast<std::uint64_t>(v->get<std::int64_t>());
    else bad(key, "a whole number from 0 to 18446744073709551615");
  }
  return *this;
}

RecordReader& RecordReader::i64(std::string_view key, std::int64_t& out) {
  if (const util::Json* v = member(key)) {
    // is_number_integer() is also true for unsigned values, so these are excluded here and
    // range-checked in the next branch; 9223372036854775808 is refused there instead of wrapping
    // to a negative number.
    if (v->is_number_integer() && !v->is_number_unsigned()) {
      out = v->get<std::int64_t>();
    } else if (v->is_number_unsigned() &&
               v->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      out = static_cast<std::int64_t>(v->get<std::uint64_t>());
    } else {
      bad(key, "a whole number");
    }
  }
  return *this;
}

RecordReader& RecordReader::i32(std::string_view key, int& out) {
  // Starting from the current value means an absent or failed member passes the range check and
  // out keeps its value. 3000000000 is accepted by i64 but refused below, where int has 32 bits.
  std::int64_t wide = out;
  i64(key, wide);
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) bad(key, "a small whole number");
  else out = static_cast<int>(wide);
  return *this;
}

RecordReader& RecordReader::boolean(std::string_view key, bool& out) {
  if (const util::Json* v = member(key)) {
    if (v->is_boolean()) out = v->get<bool>();
    else bad(key, "true or false");
  }
  return *this;
}

}  // namespace qel::winwallet
