// The account address: 20 bytes, written "0x" and 40 lower-case hex digits.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace qel::core {

struct Address {
  std::array<std::uint8_t, 20> bytes{};

  // "0x" and 40 lower-case hex digits.
  std::string String() const;
  auto operator<=>(const Address&) const = default;
};

// Accepts "0x"/"0X" + 40 hex digits or 40 hex digits alone, either case, surrounding white space
// ignored. Errors: "0x address must be 20 bytes of hex",
// "a QEL address is 0x followed by 40 hex characters".
util::Result<Address> ParseAddress(std::string_view text);

}  // namespace qel::core
