#include "util/json.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace qel::util {

bool NestedDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

Result<Json> ParseJSON(std::string_view text) {
  if (NestedDeeperThan(text, kMaxJSONDepth)) return fail("the JSON is nested too deeply");
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("invalid JSON");
  // Moved, never copied: copying a document recurses once per level, and a hostile text may
  // nest hundreds of thousands of levels deep.
  return Result<Json>(std::move(value));
}

std::string DumpJSON(const Json& value, DumpOptions options) {
  std::string raw = value.dump(options.indent, ' ', false, Json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    // Outside strings these characters cannot occur in JSON, so a plain scan is exact.
    if (options.escape_html && c == '<') {
      out += "\\u003c";
    } else if (options.escape_html && c == '>') {
      out += "\\u003e";
    } else if (options.escape_html && c == '&') {
      out += "\\u0026";
    } else if (c == '\xe2' && i + 2 < raw.size() && raw[i + 1] == '\x80' && (raw[i + 2] == '\xa8' || raw[i + 2] == '\xa9')) {
      out += raw[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

const Json* FindKey(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto exact = obj.find(std::string(key));
  if (exact != obj.end()) return &*exact;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (SameKey(it.key(), key)) return &it.value();
  }
  return nullptr;
}

bool SameKey(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace qel::util
