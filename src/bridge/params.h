// Decoding a method's parameters from the raw JSON text of a request. Missing, empty or `null`
// parameters leave the record at its zero values; members the record does not name are ignored;
// a member of the wrong type fails the call with a sentence that names it. Each params record has
// `util::Status from_json(const util::Json&, Record&)`, usually written with ParamsReader.
#pragma once

#include <string_view>

#include "bridge/envelope.h"
#include "util/error.h"
#include "util/json.h"
#include "winwallet/record_reader.h"

namespace qel::bridge {

// True when the raw text stands for "no parameters": empty, only white space, or null.
bool NoParams(std::string_view raw);

// The parsed params, or the decoder's message. The caller scrubs the value when done.
util::Result<util::Json> ParseParams(std::string_view raw);

// The members of one params object: keys matched like every record the program reads (exact
// name first, then letter case ignored), absent and null members left at their zero values.
class ParamsReader {
 public:
  explicit ParamsReader(const util::Json& j) : reader_(j) {}

  ParamsReader& text(std::string_view key, std::string& out) { reader_.text(key, out); return *this; }
  ParamsReader& i64(std::string_view key, std::int64_t& out) { reader_.i64(key, out); return *this; }
  ParamsReader& u64(std::string_view key, std::uint64_t& out) { reader_.u64(key, out); return *this; }
  ParamsReader& boolean(std::string_view key, bool& out) { reader_.boolean(key, out); return *this; }
  // A passphrase: a list of byte values; anything else fails with "passphrase must be sent as bytes".
  ParamsReader& secret(std::string_view key, Secret& out);
  // A nested record with its own from_json.
  template <class T>
  ParamsReader& record(std::string_view key, T& out) {
    if (const util::Json* v = reader_.member(key); v != nullptr && status_) {
      if (!v->is_object()) {
        reader_.bad(key, "an object");
      } else if (auto decoded = from_json(*v, out); !decoded) {
        status_ = util::fail(decoded.error());
      }
    }
    return *this;
  }

  // The first failure, if any.
  util::Status done() const { return status_ ? reader_.done() : status_; }

 private:
  winwallet::RecordReader reader_;
  util::Status status_;  // failures outside the record reader (passphrases, nested records)
};

// Decodes the raw params into out (see the top of this file). The parsed document is scrubbed
// before it is freed, whether or not decoding succeeded.
template <class T>
util::Status decodeParams(std::string_view raw, T& out) {
  out = T{};
  if (NoParams(raw)) return {};
  auto parsed = ParseParams(raw);
  if (!parsed) return util::fail(parsed.error());
  util::Status status;
  if (!parsed->is_null()) {
    if (!parsed->is_object()) {
      status = util::fail("the parameters must be a JSON object");
    } else {
      status = from_json(*parsed, out);
    }
  }
  ScrubJSON(*parsed);
  return status;
}

}  // namespace qel::bridge
