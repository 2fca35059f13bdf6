#include "util/quote.h"

#include <cstdint>

namespace qel::util {
namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is not valid UTF-8
// (bad lead byte, bad continuation, overlong form, surrogate or beyond U+10FFFF).
std::size_t DecodeRune(std::string_view text, std::size_t i, char32_t& rune) {
  auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
  std::uint8_t c = b(0);
  std::size_t len = 0;
  char32_t min = 0;
  if (c < 0x80) {
    rune = c;
    return 1;
  } else if ((c & 0xe0) == 0xc0) {
    len = 2, rune = c & 0x1f, min = 0x80;
  } else if ((c & 0xf0) == 0xe0) {
    len = 3, rune = c & 0x0f, min = 0x800;
  } else if ((c & 0xf8) == 0xf0) {
    len = 4, rune = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xc0) != 0x80) return 0;
    rune = rune << 6 | (b(k) & 0x3f);
  }
  if (rune < min || rune > 0x10ffff || (rune >= 0xd800 && rune <= 0xdfff)) return 0;
  return len;
}

// Characters that are not shown as themselves: controls, spaces other than the ASCII space,
// invisible formatting characters and non-characters.
bool IsPrintable(char32_t r) {
  if (r < 0x20 || r == 0x7f) return false;
  if (r >= 0x80 && r <= 0xa0) return false;
  if (r == 0xad || r == 0x1680 || r == 0x180e) return false;
  if (r >= 0x2000 && r <= 0x200f) return false;
  if (r >= 0x2028 && r <= 0x202f) return false;
  if (r >= 0x205f && r <= 0x206f) return false;
  if (r == 0x3000 || r == 0xfeff) return false;
  if (r >= 0xfff9 && r <= 0xfffb) return false;
  if ((r & 0xfffe) == 0xfffe) return false;
  if (r >= 0xe000 && r <= 0xf8ff) return false;  // private use
  return true;
}

void AppendHex(std::string& out, std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xf];
}

// The escape of one character that is not shown as itself.
void AppendEscape(std::string& out, char32_t r) {
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < 0x80) {
    out += "\\x";
    AppendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    AppendHex(out, r, 4);
  } else {
    out += "\\U";
    AppendHex(out, r, 8);
  }
}

// Characters a terminal acts on, and those that reorder the text shown around them.
bool DrivesTerminal(char32_t r) {
  if (r < 0x20 || r == 0x7f) return true;
  if (r >= 0x80 && r <= 0x9f) return true;
  if (r == 0x061c || r == 0x200e || r == 0x200f) return true;  // bidirectional marks
  if (r >= 0x202a && r <= 0x202e) return true;                 // embeddings and overrides
  if (r >= 0x2066 && r <= 0x2069) return true;                 // isolates
  return false;
}

// Walks text a character at a time: bytes that are not UTF-8 are written as \xHH; every decoded
// character goes to on_rune with its bytes.
template <class OnRune>
void forEachRune(std::string_view text, std::string& out, OnRune on_rune) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t r = 0;
    const std::size_t len = DecodeRune(text, i, r);
    if (len == 0) {
      out += "\\x";
      AppendHex(out, static_cast<std::uint8_t>(text[i]), 2);
      ++i;
      continue;
    }
    on_rune(r, text.substr(i, len));
    i += len;
  }
}

}  // namespace

std::string Visible(std::string_view text, bool keep_line_ends) {
  std::string out;
  out.reserve(text.size());
  forEachRune(text, out, [&](char32_t r, std::string_view bytes) {
    if (DrivesTerminal(r) && !(keep_line_ends && r == '\n')) {
      AppendEscape(out, r);
    } else {
      out.append(bytes);
    }
  });
  return out;
}

std::string Clipped(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t end = max_bytes;
  // Back to the start of the sequence the cut would split.
  while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xc0) == 0x80) --end;
  return std::string(text.substr(0, end)) + " ...(cut)";
}

std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  forEachRune(text, out, [&](char32_t r, std::string_view bytes) {
    if (r == '"') {
      out += "\\\"";
    } else if (r == '\\') {
      out += "\\\\";
    } else if (IsPrintable(r)) {
      out.append(bytes);
    } else {
      AppendEscape(out, r);
    }
  });
  out += '"';
  return out;
}

}  // namespace qel::util
