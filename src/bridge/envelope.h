// The records the page and the program exchange: one request in, one reply out, and the
// passphrase form that crosses between them (a list of byte values, never a JSON string).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"
#include "util/secret.h"

namespace qel::bridge {

struct ApiRequest {
  std::int64_t id = 0;
  std::string method;
  std::string params;  // the raw JSON text, decoded later by the method; may be empty
};

struct ApiReply {
  std::int64_t id = 0;
  bool ok = false;
  std::optional<util::Json> result;  // left out when the method failed or returned nothing
  std::string error;                 // left out when empty
};

// Decodes one request from a JSON value.
util::Result<ApiRequest> DecodeRequest(const util::Json& value);

// The reply as compact JSON with < > & escaped; "could not encode reply" in its place when the
// result cannot be written.
std::string EncodeReply(const ApiReply& reply);

// A passphrase received from the page. Decoded from a JSON list of whole numbers (one per byte
// of the UTF-8 text); null is the empty passphrase; anything else is refused with
// "passphrase must be sent as bytes".
class Secret {
 public:
  util::SecretBytes& bytes() { return bytes_; }
  const util::SecretBytes& bytes() const { return bytes_; }
  // Hands the bytes to an operation that wipes them; this secret is then empty.
  util::SecretBytes take() { return std::move(bytes_); }
  void wipe() { bytes_.wipe(); }

 private:
  util::SecretBytes bytes_;
};

util::Status from_json(const util::Json& value, Secret& out);

}  // namespace qel::bridge
