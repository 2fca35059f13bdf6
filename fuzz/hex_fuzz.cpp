// Signed transactions pasted or read as hex: cleaning the text and decoding it.
#include "core/tx.h"
#include "fuzz_support.h"
#include "util/hex.h"
#include "winwallet/offline.h"

namespace {

qel::fuzz::Seeds MakeSeeds() {
  const std::string tx = qel::fuzz::SampleSignedTx();
  const std::string hex = qel::util::HexEncode(std::span(reinterpret_cast<const std::uint8_t*>(tx.data()), tx.size()));
  return {hex, "0x" + hex.substr(0, 100) + "\n \t" + hex.substr(100), "0X" + std::string(258, 'f'), "0xzz", ""};
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel;
  const auto text = fuzz::AsText(data, size);
  const std::string clean = winwallet::CleanHex(text);
  fuzz::Check(clean.size() <= text.size(), "CleanHex never adds");
  auto decoded = winwallet::DecodeHex(text);
  if (!decoded) return 0;
  // What decoded is the same transaction when written as hex again.
  const auto bytes = decoded->tx.Encode();
  fuzz::Check(util::HexEncode(bytes) == clean, "DecodeHex/Encode round trip");
  util::Json j;
  to_json(j, decoded->record);
  return 0;
}
