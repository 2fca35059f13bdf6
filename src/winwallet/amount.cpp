#include "winwallet/amount.h"

#include <fmt/format.h>

#include "util/quote.h"

namespace qel::winwallet {
namespace {

// Length of a white-space character at the start of s (0 if none): ASCII white space and the
// Unicode space characters that users paste from documents (no-break space and the like).
std::size_t SpaceAt(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s[0] == ' ' || (s[0] >= '\t' && s[0] <= '\r')) return 1;
  if (s.size() >= 2 && b(0) == 0xc2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;
  if (s.size() >= 3) {
    const unsigned cp = ((b(0) & 0x0fu) << 12) | ((b(1) & 0x3fu) << 6) | (b(2) & 0x3fu);
    if ((b(0) & 0xf0) == 0xe0 && (b(1) & 0xc0) == 0x80 && (b(2) & 0xc0) == 0x80 &&
        (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f ||
         cp == 0x205f || cp == 0x3000)) {
      return 3;
    }
  }
  return 0;
}

// Length of a white-space character that ends s (0 if none).
std::size_t SpaceBefore(std::string_view s) {
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    if (SpaceAt(s.substr(s.size() - len)) == len) return len;
  }
  return 0;
}

std::string_view TrimSpace(std::string_view s) {
  while (std::size_t n = SpaceAt(s)) s.remove_prefix(n);
  while (std::size_t n = SpaceBefore(s)) s.remove_suffix(n);
  return s;
}

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

util::Result<std::uint64_t> ParseAmount(std::string_view input) {
  std::string_view s = TrimSpace(input);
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
  std::string_view whole = std::string_view(text).substr(0, dot);
  std::string_view frac = dot == std::string::npos ? std::string_view() : std::string_view(text).substr(dot + 1);
  if (whole.empty()) whole = "0";
  if (!AllDigits(whole) || !AllDigits(frac)) return util::fail(fmt::format("{} is not a number", util::Quoted(text)));
  if (frac.size() > 8) return util::fail("QEL has at most 8 decimal places");

  std::uint64_t w = 0;
  for (char c : whole) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (w > (UINT64_MAX - d) / 10) return util::fail("amount is too large");
    w = w * 10 + d;
  }
  std::uint64_t f = 0;
  for (std::size_t i = 0; i < 8; ++i) f = f * 10 + (i < frac.size() ? static_cast<std::uint64_t>(frac[i] - '0') : 0);
  if (w > (UINT64_MAX - f) / kUnitsPerCoin) return util::fail("amount is too large");
  return w * kUnitsPerCoin + f;
}

std::string FormatAmount(std::uint64_t units) {
  std::string s = fmt::format("{}.{:08d}", units / kUnitsPerCoin, units % kUnitsPerCoin);
  while (s.back() == '0') s.pop_back();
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
