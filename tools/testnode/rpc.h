// What a JSON-RPC method of the test node answers: a result, or a refusal that becomes the reply's
// "error" member; and the parameter readers the methods share.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/address.h"
#include "util/json.h"

namespace qel::testnode {

// A JSON-RPC refusal: the "error" member's code and message.
struct Refusal {
  int code;
  std::string message;
};
using Answer = std::expected<util::Json, Refusal>;

inline Refusal InvalidParams(std::string what) { return Refusal{-32602, "invalid params: " + what}; }

inline std::optional<core::Address> AddressParam(const util::Json& params, const char* key) {
  const util::Json* v = util::FindKey(params, key);
  if (!v || !v->is_string()) return std::nullopt;
  auto a = core::ParseAddress(v->get<std::string>());
  if (!a) return std::nullopt;
  return *a;
}

}  // namespace qel::testnode
