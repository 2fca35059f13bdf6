#include "bridge/params.h"

#include "util/strings.h"

namespace qel::bridge {

bool NoParams(std::string_view raw) {
  const std::string_view trimmed = util::TrimSpace(raw);
  return trimmed.empty() || trimmed == "null";
}

util::Result<util::Json> ParseParams(std::string_view raw) {
  // The parser's own message quotes the text it stopped at, which may be part of a passphrase.
  auto parsed = util::ParseJSON(raw);
  if (!parsed) return util::fail("the parameters are not valid JSON");
  return parsed;
}

ParamsReader& ParamsReader::secret(std::string_view key, Secret& out) {
  if (const util::Json* v = reader_.member(key); v != nullptr && status_) {
    if (auto decoded = from_json(*v, out); !decoded) status_ = util::fail(decoded.error());
  }
  return *this;
}

}  // namespace qel::bridge
