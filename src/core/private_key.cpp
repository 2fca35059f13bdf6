#include "core/private_key.h"

#include <sodium.h>

#include <algorithm>

#include "core/secp.h"
#include "util/hex.h"
#include "util/strings.h"

namespace qel::core {
namespace {

// The order n of the secp256k1 group, big-endian.
constexpr std::array<std::uint8_t, 32> kOrder = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe,
    0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48, 0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};

bool AtLeastOrder(std::span<const std::uint8_t> v) {
  return !std::lexicographical_compare(v.begin(), v.end(), kOrder.begin(), kOrder.end());
}

// v -= n, for v in [n, 2^256). One subtraction suffices since 2^256 < 2n.
void SubtractOrder(std::span<std::uint8_t> v) {
  int borrow = 0;
  for (int i = 31; i >= 0; --i) {
    int d = int(v[i]) - int(kOrder[i]) - borrow;
    borrow = d < 0;
    v[i] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
  }
}


}  // namespace

std::string PrivateKey::Hex() const { return util::HexEncode(scalar_.span()); }

Address PrivateKey::EthAddress() const {
  secp256k1_pubkey pub;
  if (IsNull() || !secp256k1_ec_pubkey_create(SecpContext(), &pub, scalar_.data())) return Address{};
  return ethAddr(pub);
}

util::Result<PrivateKey> PrivateKeyFromBytes(std::span<const std::uint8_t> bytes32) {
  if (bytes32.size() != 32) return util::fail("private key must be 32 bytes of hex");
  PrivateKey key;
  key.scalar_ = util::SecretBytes(bytes32);
  if (AtLeastOrder(key.scalar_.span())) SubtractOrder(key.scalar_.span());
  // Zero (the value 0 or n) is no key at all: nothing can sign with it and it has no address.
  if (std::all_of(key.scalar_.data(), key.scalar_.data() + 32, [](std::uint8_t b) { return b == 0; })) {
    return util::fail("private key must not be zero");
  }
  return key;
}

util::Result<PrivateKey> PrivateKeyFromHex(std::string_view text) {
  text = util::TrimSpace(text);
  if (text.starts_with("0x")) text.remove_prefix(2);
  util::SecretBytes raw(32);
  if (text.size() != 64 || !util::HexDecodeInto(text, raw.span())) {
    return util::fail("private key must be 32 bytes of hex");
  }
  return PrivateKeyFromBytes(raw.span());
}

util::Result<PrivateKey> NewPrivateKey() {
  if (sodium_init() < 0) return util::fail("the system's random source is not available");
  util::SecretBytes draw(32);
  do {
    randombytes_buf(draw.data(), draw.size());
  } while (!secp256k1_ec_seckey_verify(SecpContext(), draw.data()));
  return PrivateKeyFromBytes(draw.span());  // draw is wiped when it goes out of scope
}

}  // namespace qel::core
