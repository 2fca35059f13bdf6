// Hexadecimal text: lower-case when written, either case when read, never a "0x" prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::util {

std::string HexEncode(std::span<const std::uint8_t> bytes);

// Decodes an even number of hex digits (either case). Anything else gives nullopt.
std::optional<std::vector<std::uint8_t>> HexDecode(std::string_view text);

// Decodes into a caller-owned buffer of exactly text.size()/2 bytes; false on a bad digit or
// odd length (the buffer's contents are then unspecified). Used for secrets, so no copies.
bool HexDecodeInto(std::string_view text, std::span<std::uint8_t> out);

inline bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace qel::util
