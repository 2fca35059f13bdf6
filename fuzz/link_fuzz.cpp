// Payment links ("qel:<address>?amount=...&label=...") pasted or opened by the user.
#include "fuzz_support.h"
#include "winwallet/link.h"

namespace {

qel::fuzz::Seeds MakeSeeds() {
  // The label mixes a space, "&", "+" and "%", characters special in a query.
  qel::winwallet::Link link{"0x2c7536e3605d9c16a7a3d7b1898e529396a65c23", "12.5", "rent & more +%"};
  return {link.String(), "qel:0x2c7536e3605d9c16a7a3d7b1898e529396a65c23", "QEL:abc?label=%zz&amount=1e9",
          "qel:?amount=&&label=%41%"};
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel::winwallet;
  // unescape gets the whole input first, so it also runs on text that ParseLink refuses.
  const auto text = qel::fuzz::AsText(data, size);
  (void)unescape(text);
  auto link = ParseLink(text);
  if (!link) return 0;
  // Only accepted links are written out, and neither form is compared with the input.
  qel::util::Json j;
  to_json(j, *link);
  (void)link->String();
  return 0;
}
