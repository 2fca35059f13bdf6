#include "core/address.h"

#include "util/hex.h"

namespace qel::core {
namespace {

std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

}  // namespace

std::string Address::String() const { return "0x" + util::HexEncode(bytes); }

util::Result<Address> ParseAddress(std::string_view text) {
  text = TrimSpace(text);
  Address a;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    if (!util::HexDecodeInto(text.substr(2), a.bytes)) {
      return util::fail("0x address must be 20 bytes of hex");
    }
    return a;
  }
  if (text.size() == 40 && util::HexDecodeInto(text, a.bytes)) return a;
  return util::fail("a QEL address is 0x followed by 40 hex characters");
}

}  // namespace qel::core
