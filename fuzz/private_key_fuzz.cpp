// Private keys typed or pasted as hex (import, plaintext key files).
#include "core/private_key.h"
#include "fuzz_support.h"

namespace {

qel::fuzz::Seeds MakeSeeds() {
  return {"4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318",
          "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318\n",
          "0000000000000000000000000000000000000000000000000000000000000000",
          "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141", "0x"};
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto key = qel::core::PrivateKeyFromHex(qel::fuzz::AsText(data, size));
  if (!key) return 0;
  // A key that was accepted is usable: it has an address and reads back from its own hex.
  const auto address = key->EthAddress();
  auto again = qel::core::PrivateKeyFromHex(key->Hex());
  qel::fuzz::Check(again && again->EthAddress() == address, "PrivateKeyFromHex/Hex round trip");
  return 0;
}
