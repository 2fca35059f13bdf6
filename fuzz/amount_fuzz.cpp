// Amounts as users type them ("12.5", "1_000 QEL", ".5").
#include "fuzz_support.h"
#include "winwallet/amount.h"

namespace {

qel::fuzz::Seeds MakeSeeds() {
  using qel::winwallet::FormatAmount;
  return {"12.5", "12.5 QEL", "1_000", ".5", "0.00000001", FormatAmount(UINT64_MAX), "184467440737.09551616", "-1", ""};
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel::winwallet;
  auto units = ParseAmount(qel::fuzz::AsText(data, size));
  if (!units) return 0;
  // Coin text reads back as the same number of units; display text never fails.
  auto again = ParseAmount(FormatAmount(*units));
  qel::fuzz::Check(again && *again == *units, "ParseAmount/FormatAmount round trip");
  (void)FormatGrouped(*units);
  return 0;
}
