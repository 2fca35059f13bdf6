/*
 * Checks outgoing JSON for whole numbers a double cannot hold exactly, and rewrites low-level
 * error texts into wording for users. The functions share no state and can be called in any order.
 */
#include "bridge/reply_guard.h"

#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace qel::bridge {

std::string FirstInexactNumber(const util::Json& value) {
  std::vector<const util::Json*> todo{&value};
  while (!todo.empty()) {
    const util::Json* v = todo.back();
    todo.pop_back();
    if (v->is_structured()) {
      // The stack replaces recursion, so deep nesting cannot exhaust the call stack. Children
      // pushed last are looked at first, which decides the number reported when several are too
      // large.
      for (const util::Json& child : *v) todo.push_back(&child);
    } else if (v->is_number_unsigned()) {
      // Unsigned values are tested first because they also count as integers: read as signed, 2^64
      // - 1 would become -1 and pass.
      const auto n = v->get<std::uint64_t>();
      if (n > kMaxExactNumber) return std::to_string(n);
    } else if (v->is_number_integer()) {
      const auto n = v->get<std::int64_t>();
      if (n > static_cast<std::int64_t>(kMaxExactNumber) || n < -static_cast<std::int64_t>(kMaxExactNumber)) {
        return std::to_string(n);
      }
    }
  }
  return {};
}

std::string InexactMessage(const std::string& number) {
  return fmt::format("The node sent a number too large to show exactly ({}); the wallet does not use this answer.",
                     number);
}

std::string UserMessage(const util::Error& error) {
  // The cancellation texts of the context, as they come up wrapped or alone.
  static const std::vector<std::pair<std::string_view, std::string_view>> kPlain = {
      {"context deadline exceeded", "the node did not answer in time"},
      {"context canceled", "the request was cancelled"},
  };
  std::string text = error.message();
  for (const auto& [raw, plain] : kPlain) {
    if (text == raw) {
      std::string sentence(plain);
      sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
      return sentence + ".";
    }
    // Wrapped texts keep their prefix: "height: context canceled" becomes "height: the request was
    // cancelled". The search resumes behind the inserted words.
    for (auto at = text.find(raw); at != std::string::npos; at = text.find(raw, at + plain.size())) {
      text.replace(at, raw.size(), plain);
    }
  }
  return text;
}

}  // namespace qel::bridge
