#include "util/json.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>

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

namespace {

// The length of the UTF-8 sequence at text[i] when it is DEL, a C1 control, or a bidirectional
// mark, embedding, override or isolate; else 0.
std::size_t TerminalCharLength(std::string_view text, std::size_t i) {
  auto at = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
  if (at(0) == 0x7f) return 1;
  if (at(0) == 0xc2 && at(1) >= 0x80 && at(1) <= 0x9f) return 2;
  if (at(0) == 0xd8 && at(1) == 0x9c) return 2;  // U+061C
  if (at(0) == 0xe2 && at(1) == 0x80 && (at(2) == 0x8e || at(2) == 0x8f || (at(2) >= 0xaa && at(2) <= 0xae))) return 3;
  if (at(0) == 0xe2 && at(1) == 0x81 && at(2) >= 0xa6 && at(2) <= 0xa9) return 3;
  return 0;
}

}  // namespace

Status CheckJSONBounds(std::string_view text, JSONBounds bounds) {
  // The containers open at this point: for an object its members so far, for a list 0.
  std::vector<std::size_t> open;
  // Every value but the first follows a '[', a '{' or a ','; members count as one value each.
  std::size_t values = 1;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (open.size() >= bounds.max_depth) {
          return fail(fmt::format("it is nested more than {} levels deep", bounds.max_depth));
        }
        open.push_back(c == '{' ? 1 : 0);
        if (++values > bounds.max_values) return fail(fmt::format("it holds more than {} values", bounds.max_values));
        break;
      case ',':
        if (!open.empty() && open.back() != 0 && ++open.back() > bounds.max_members) {
          return fail(fmt::format("it has an object with more than {} members", bounds.max_members));
        }
        if (++values > bounds.max_values) return fail(fmt::format("it holds more than {} values", bounds.max_values));
        break;
      case ']':
      case '}':
        if (!open.empty()) open.pop_back();
        break;
      default: break;
    }
  }
  return {};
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
    } else if (std::size_t len = TerminalCharLength(raw, i); len != 0) {
      // Escaped too: DEL, C1 controls and bidirectional overrides would act on a terminal that
      // shows the output.
      char32_t r = static_cast<unsigned char>(raw[i]) & (len == 1 ? 0x7f : len == 2 ? 0x1f : 0x0f);
      for (std::size_t k = 1; k < len; ++k) r = r << 6 | (static_cast<unsigned char>(raw[i + k]) & 0x3f);
      out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(r));
      i += len - 1;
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
