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

// Overwrites the whole buffer of a text (its spare capacity too) with zeros; the text is then empty.
void WipeText(std::string& text);

// Overwrites every number with 0 and every text with zero bytes where they are stored, so a parsed
// document that held a passphrase keeps no trace of it when it is freed. Member names are kept.
void ScrubJSON(util::Json& value);

struct ApiRequest {
  std::int64_t id = 0;
  std::string method;
  // The raw JSON text, decoded later by the method; may be empty. It may hold a passphrase's byte
  // values, so every copy is wiped when it dies.
  std::string params;

  ~ApiRequest() { WipeText(params); }
};

struct ApiReply {
  std::int64_t id = 0;
  bool ok = false;
  std::optional<util::Json> result;  // left out when the method failed or returned nothing
  std::string error;                 // left out when empty
};

// Params nested deeper than this are refused before anything walks them recursively.
inline constexpr int kMaxParamsDepth = 64;

// Decodes one request from a parsed JSON value. The params text is written without leaving
// unwiped copies behind; the caller scrubs its own document with ScrubJSON afterwards.
util::Result<ApiRequest> DecodeRequest(const util::Json& value);

// The reply as compact JSON with < > & escaped.
std::string EncodeReply(const ApiReply& reply);

// A passphrase received from the page. Decoded from a JSON list of whole numbers (one per byte
// of the UTF-8 text, each kept to its low eight bits); null is the empty passphrase; anything
// else is refused with "passphrase must be sent as bytes". The bytes are wiped when it dies.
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
