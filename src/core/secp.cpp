#include "core/secp.h"

#include <sodium.h>

#include "core/keccak.h"

namespace qel::core {

const secp256k1_context* SecpContext() {
  static const secp256k1_context* ctx = [] {
    secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
    // Blinding against side channels; the seed only needs to be unpredictable.
    unsigned char seed[32];
    if (sodium_init() >= 0) {
      randombytes_buf(seed, sizeof seed);
      if (!secp256k1_context_randomize(c, seed)) { /* blinding is optional; keep going */ }
      sodium_memzero(seed, sizeof seed);
    }
    return c;
  }();
  return ctx;
}

Address ethAddr(const secp256k1_pubkey& pub) {
  unsigned char ser[65];
  size_t len = sizeof ser;
  secp256k1_ec_pubkey_serialize(SecpContext(), ser, &len, &pub, SECP256K1_EC_UNCOMPRESSED);
  Hash32 digest = Keccak256(std::span<const std::uint8_t>(ser + 1, 64));
  Address a;
  std::copy(digest.begin() + 12, digest.end(), a.bytes.begin());
  return a;
}

}  // namespace qel::core
