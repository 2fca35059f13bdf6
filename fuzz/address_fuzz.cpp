// Addresses as users type and paste them.
#include "core/address.h"
#include "fuzz_support.h"

namespace {

qel::fuzz::Seeds MakeSeeds() {
  return {"0x2c7536e3605d9c16a7a3d7b1898e529396a65c23", "2C7536E3605D9C16A7A3D7B1898E529396A65C23",
          "  0x2c7536e3605d9c16a7a3d7b1898e529396a65c23\n", "0x", "0xzz"};
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto address = qel::core::ParseAddress(qel::fuzz::AsText(data, size));
  if (!address) return 0;
  // The written form reads back as the same address.
  auto again = qel::core::ParseAddress(address->String());
  qel::fuzz::Check(again && *again == *address, "ParseAddress/String round trip");
  return 0;
}
