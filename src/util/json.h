// JSON helpers around nlohmann::json: parsing without exceptions, the output form the program
// prints and stores, and key lookup that tolerates other tools' letter case.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/error.h"

namespace qel::util {

using Json = nlohmann::ordered_json;

// Deepest nesting ParseJSON accepts. Documents are copied recursively (an object's members are
// copied when it grows), so a text nested thousands of levels deep would exhaust the stack.
inline constexpr int kMaxJSONDepth = 512;

// True when arrays and objects in the text nest deeper than limit; a scan without parsing.
bool NestedDeeperThan(std::string_view text, int limit);

// Parses one JSON text (nothing but white space may follow it). Texts nested deeper than
// kMaxJSONDepth fail with "the JSON is nested too deeply".
Result<Json> ParseJSON(std::string_view text);

// What a JSON text from outside may become once parsed. Copying, comparing and writing a parsed
// value recurse once per level, every value costs tens of bytes whatever its text, and each
// member added to an object looks through the members before it, so all three are bounded
// before the text is parsed.
struct JSONBounds {
  std::size_t max_depth = 64;
  std::size_t max_values = 0;
  std::size_t max_members = 1024;  // of one object
};
// One pass over the text, without parsing it: fails with "it is nested more than %d levels
// deep", "it holds more than %d values" or "it has an object with more than %d members" (the
// caller names the "it"). Text that is not JSON passes; the parser then refuses it.
Status CheckJSONBounds(std::string_view text, JSONBounds bounds);

struct DumpOptions {
  int indent = 2;           // -1: compact
  bool escape_html = true;  // write < > & as \u003c \u003e \u0026
};
// Never fails: text that is not UTF-8 is written with U+FFFD in place of the bad bytes.
// U+2028 and U+2029 are always escaped, as browsers' script parsers need.
std::string DumpJSON(const Json& value, DumpOptions options = {});

// Looks a member up by name: the exact name first, then a name that differs only in ASCII
// letter case. Returns nullptr when absent or when obj is not an object.
const Json* FindKey(const Json& obj, std::string_view key);

// True when two member names differ at most in ASCII letter case (FindKey's second rule).
bool SameKey(std::string_view a, std::string_view b);

}  // namespace qel::util
