#include "host/request_body.h"

#include <algorithm>
#include <spanstream>

#include "util/json.h"

namespace qel::host {

bool LimitedBody::Append(const char* data, std::size_t size) {
  const std::size_t room = kBodyLimit - kept_.size();
  if (size > room) cut_ = true;
  kept_.append(data, std::min(size, room));
  return true;
}

std::optional<bridge::ApiRequest> DecodeBody(std::string_view body) {
  util::Json value;
  // Reading from a stream takes the first value and leaves whatever follows it unread.
  std::ispanstream in(std::span<const char>(body.data(), body.size()));
  try {
    in >> value;
  } catch (const util::Json::exception&) {
    return std::nullopt;
  }
  if (value.is_null()) return bridge::ApiRequest{};
  auto request = bridge::DecodeRequest(value);
  if (!request) return std::nullopt;
  return std::move(*request);
}

}  // namespace qel::host
