// Recipients as users type or paste them: an address, or a payment link holding one.
#include "fuzz_support.h"
#include "winwallet/plan.h"

namespace {

qel::fuzz::Seeds MakeSeeds() {
  return {"0x2c7536e3605d9c16a7a3d7b1898e529396a65c23", " qel:0x2c7536e3605d9c16a7a3d7b1898e529396a65c23?amount=1 ",
          "0x0000000000000000000000000000000000000000", "qel:", "2C7536E3605D9C16A7A3D7B1898E529396A65C23"};
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto address = qel::winwallet::ParseRecipient(qel::fuzz::AsText(data, size));
  if (!address) return 0;
  // An accepted recipient is never the all-zero address and reads back from its written form.
  qel::fuzz::Check(*address != qel::core::Address{}, "the zero address is refused");
  auto again = qel::winwallet::ParseRecipient(address->String());
  qel::fuzz::Check(again && *again == *address, "ParseRecipient/String round trip");
  return 0;
}
