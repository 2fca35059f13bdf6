/*
 * Turns account addresses into text and back; parsing treats prefixed text and bare hex
 * separately, each with its own error.
 */
#include "core/address.h"

#include "util/hex.h"
#include "util/strings.h"

namespace qel::core {
std::string Address::String() const { return "0x" + util::HexEncode(bytes); }

util::Result<Address> ParseAddress(std::string_view text) {
  text = util::TrimSpace(text);
  Address a;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    if (!util::HexDecodeInto(text.substr(2), a.bytes)) {
      return util::fail("0x address must be 20 bytes of hex");
    }
    return a;
  }
  // Bare hex of the right length that does not decode falls through to the error.
  if (text.size() == 40 && util::HexDecodeInto(text, a.bytes)) return a;
  return util::fail("a QEL address is 0x followed by 40 hex characters");
}

}  // namespace qel::core
