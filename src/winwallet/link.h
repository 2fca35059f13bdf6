// Payment links: "qel:" + address, optionally "?amount=...&label=...".
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"

namespace qel::winwallet {

struct Link {
  std::string Address;  // as written in the link; callers validate it
  std::string Amount;   // amount text as written; empty when absent or not a valid amount
  std::string Label;    // decoded

  // "qel:" + Address, then "?amount=..." and/or "label=..." (form-encoded) when not empty.
  std::string String() const;
};

// Error: "not a qel: link". Unknown parameters and unreadable amounts are ignored.
util::Result<Link> ParseLink(std::string_view text);

// Form decoding ("+" is a space, "%XX" a byte); the text unchanged when a "%" sequence is bad.
std::string unescape(std::string_view text);

void to_json(util::Json& j, const Link& link);

}  // namespace qel::winwallet
