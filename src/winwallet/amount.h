// Amounts: whole units in 64 bits (1 QEL = 100000000 units), parsed from what a user types and
// written as coin text ("12.5") or display text ("1,234.5").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"

namespace qel::winwallet {

inline constexpr std::uint64_t kUnitsPerCoin = 100000000;

// "12.5", "12.5 QEL", "1_000", ".5"; errors are sentences for the user.
util::Result<std::uint64_t> ParseAmount(std::string_view text);
// Coin text: no grouping, no trailing zeros in the fraction, "0" for zero.
std::string FormatAmount(std::uint64_t units);
// Coin text with "," between groups of three digits of the integer part.
std::string FormatGrouped(std::uint64_t units);

// One amount three ways, as every record hands amounts to the page and to JSON output.
struct Amt {
  std::string Units;    // decimal units, JSON "units"
  std::string QEL;      // coin text, JSON "qel"
  std::string Display;  // display text, JSON "display"
  bool operator==(const Amt&) const = default;
};
void to_json(util::Json& out, const Amt& amt);

Amt A(std::uint64_t units);

}  // namespace qel::winwallet
