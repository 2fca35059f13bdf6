/*
 * Converts between typed text, whole units and the texts shown to users, using integer arithmetic
 * throughout so that no unit is lost to rounding. ParseAmount reads the integer and fraction parts
 * separately and joins them at the end. In the other direction FormatGrouped builds on
 * FormatAmount, and A bundles both texts with the raw units.
 */
#include "winwallet/amount.h"

#include <fmt/format.h>

#include "util/quote.h"
#include "util/strings.h"

namespace qel::winwallet {
namespace {

// True for an empty string, which lets "5." through with an empty fraction.
bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

util::Result<std::uint64_t> ParseAmount(std::string_view input) {
  std::string_view s = util::TrimSpace(input);
  if (s.size() > 2 && s.ends_with("QEL")) s.remove_suffix(3);
  if (s.ends_with(' ')) s.remove_suffix(1);
  std::string text;
  for (char c : s) {
    if (c != '_') text += c;
  }
  if (text.empty()) return util::fail("enter an amount");
  if (text.front() == '-') return util::fail(fmt::format("amount {} must be positive", util::Quoted(text)));
  if (text.find(',') != std::string::npos) {
    return util::fail("use a dot for decimals, e.g. 12.5, and no thousands separators");
  }
  const std::size_t dot = text.find('.');
  // Without a dot, npos makes this the whole text. A second dot stays in the fraction and fails
  // the digit check.
  std::string_view whole = std::string_view(text).substr(0, dot);
  std::string_view frac = dot == std::string::npos ? std::string_view() : std::string_view(text).substr(dot + 1);
  if (whole.empty()) whole = "0";
  if (!AllDigits(whole) || !AllDigits(frac)) return util::fail(fmt::format("{} is not a number", util::Quoted(text)));
  if (frac.size() > 8) return util::fail("QEL has at most 8 decimal places");

  std::uint64_t w = 0;
  for (char c : whole) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently.
    if (w > (UINT64_MAX - d) / 10) return util::fail("amount is too large");
    w = w * 10 + d;
  }
  std::uint64_t f = 0;
  // Pads the fraction to eight digits: for "12.5" f becomes 50000000, and the result is 1250000000
  // units.
  for (std::size_t i = 0; i < 8; ++i) f = f * 10 + (i < frac.size() ? static_cast<std::uint64_t>(frac[i] - '0') : 0);
  if (w > (UINT64_MAX - f) / kUnitsPerCoin) return util::fail("amount is too large");
  return w * kUnitsPerCoin + f;
}

std::string FormatAmount(std::uint64_t units) {
  std::string s = fmt::format("{}.{:08d}", units / kUnitsPerCoin, units % kUnitsPerCoin);
  while (s.back() == '0') s.pop_back();
  // The dot stops the zero stripping, so 100 coins become "100." and then "100", keeping the
  // integer's own zeros.
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string FormatGrouped(std::uint64_t units) {
  const std::string plain = FormatAmount(units);
  const std::size_t dot = plain.find('.');
  const std::string whole = plain.substr(0, dot);
  std::string out;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const std::size_t from_end = whole.size() - i;
    // For "1234" the comma falls before the "2", where three digits remain.
    if (i > 0 && from_end % 3 == 0) out += ',';
    out += whole[i];
  }
  if (dot != std::string::npos) out += plain.substr(dot);
  return out;
}

void to_json(util::Json& out, const Amt& amt) {
  out = util::Json::object({{"units", amt.Units}, {"qel", amt.QEL}, {"display", amt.Display}});
}

Amt A(std::uint64_t units) { return Amt{std::to_string(units), FormatAmount(units), FormatGrouped(units)}; }

}  // namespace qel::winwallet
