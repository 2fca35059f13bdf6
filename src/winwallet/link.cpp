/*
 * Writes and reads "qel:" links made of an address and an optional amount and label. Link::String
 * escapes the label with FormEscape, and ParseLink reverses that with unescape; the amount is
 * carried as plain text both ways. ParseLink does not check the address, so callers must do so.
 */
#include "winwallet/link.h"

#include <cctype>

#include "util/strings.h"
#include "winwallet/amount.h"

namespace qel::winwallet {
namespace {


int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The form encoding of web forms: unreserved characters stay, space is "+", the rest "%XX".
std::string FormEscape(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so a UTF-8 "é" becomes "%C3%A9". The unsigned type keeps c >> 4 within
  // 0..15 for bytes above 127.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0xf];
    }
  }
  return out;
}

}  // namespace

// One malformed escape returns the whole input undecoded: "a+b%zz" keeps its plus sign.
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      // Two digits must follow: "%4" stops here, while "%41" gives 4 << 4 | 1 = 65, the letter A.
      if (i + 2 >= text.size()) return std::string(text);
      int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::string(text);
      out += static_cast<char>(hi << 4 | lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Link::String() const {
  std::string out = "qel:" + Address;
  std::string query;
  if (!Amount.empty()) query += "amount=" + Amount;
  // Escaping keeps an "&" in the label from ending it early: "a b&c" is written as "a+b%26c".
  if (!Label.empty()) query += (query.empty() ? "" : "&") + std::string("label=") + FormEscape(Label);
  if (!query.empty()) out += "?" + query;
  return out;
}

util::Result<Link> ParseLink(std::string_view text) {
  text = util::TrimSpace(text);
  // The length test comes first because four characters are indexed. The scheme matches in any
  // letter case.
  if (text.size() < 4 || std::tolower(static_cast<unsigned char>(text[0])) != 'q' ||
      std::tolower(static_cast<unsigned char>(text[1])) != 'e' ||
      std::tolower(static_cast<unsigned char>(text[2])) != 'l' || text[3] != ':') {
    return util::fail("not a qel: link");
  }
  std::string_view rest = text.substr(4);
  Link link;
  auto q = rest.find('?');
  link.Address = std::string(rest.substr(0, q));
  if (q == std::string_view::npos) return link;
  std::string_view query = rest.substr(q + 1);
  // The last piece has no "&" after it and is handled before the break. Unknown keys are ignored,
  // and a repeated label takes the last value.
  while (true) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    auto eq = piece.find('=');
    std::string_view key = piece.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    if (key == "label") {
      link.Label = unescape(value);
    } else if (key == "amount") {
      // An amount that does not parse is dropped without failing the link, and an earlier good one
      // stays.
      if (ParseAmount(value)) link.Amount = std::string(value);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return link;
}

void to_json(util::Json& j, const Link& link) {
  j = util::Json::object();
  j["address"] = link.Address;
  if (!link.Amount.empty()) j["amount"] = link.Amount;
  if (!link.Label.empty()) j["label"] = link.Label;
}

}  // namespace qel::winwallet
