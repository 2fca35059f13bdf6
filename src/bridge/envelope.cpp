#include "bridge/envelope.h"

#include <limits>

namespace qel::bridge {

util::Result<ApiRequest> DecodeRequest(const util::Json& value) {
  if (!value.is_object()) return util::fail("a request must be a JSON object");
  ApiRequest req;
  if (const util::Json* id = util::FindKey(value, "id"); id != nullptr && !id->is_null()) {
    if (!id->is_number_integer()) return util::fail("the request's id must be a whole number");
    req.id = id->get<std::int64_t>();
  }
  if (const util::Json* method = util::FindKey(value, "method"); method != nullptr && !method->is_null()) {
    if (!method->is_string()) return util::fail("the request's method must be a text");
    req.method = method->get<std::string>();
  }
  if (const util::Json* params = util::FindKey(value, "params"); params != nullptr) {
    req.params = util::DumpJSON(*params, {.indent = -1, .escape_html = false});
  }
  return req;
}

std::string EncodeReply(const ApiReply& reply) {
  util::Json out = util::Json::object();
  out["id"] = reply.id;
  out["ok"] = reply.ok;
  if (reply.result) out["result"] = *reply.result;
  if (!reply.error.empty()) out["error"] = reply.error;
  return util::DumpJSON(out, {.indent = -1, .escape_html = true});
}

util::Status from_json(const util::Json& value, Secret& out) {
  const auto refuse = [] { return util::fail("passphrase must be sent as bytes"); };
  out.wipe();
  if (value.is_null()) return {};
  if (!value.is_array()) return refuse();
  util::SecretBytes bytes(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const util::Json& element = value[i];
    if (element.is_number_unsigned()) {
      bytes.data()[i] = static_cast<std::uint8_t>(element.get<std::uint64_t>() & 0xff);
    } else if (element.is_number_integer()) {
      bytes.data()[i] = static_cast<std::uint8_t>(element.get<std::int64_t>() & 0xff);
    } else {
      return refuse();
    }
  }
  out.bytes() = std::move(bytes);
  return {};
}

}  // namespace qel::bridge
