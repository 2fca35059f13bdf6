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

namespace {

// True when the first value of text opens more than limit arrays and objects at once. Only
// brackets outside strings count; the scan stops where that value's brackets close.
bool nestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      if (--depth <= 0) return false;
    }
  }
  return false;
}

}  // namespace

std::optional<bridge::ApiRequest> DecodeBody(std::string_view body) {
  if (nestsDeeperThan(body, kMaxNesting)) return std::nullopt;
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
