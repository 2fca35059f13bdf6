// Transaction bytes as they arrive from files, the node and pasted hex.
#include <cstring>

#include "core/params.h"
#include "core/tx.h"
#include "fuzz_support.h"

namespace {

qel::fuzz::Seeds MakeSeeds() {
  const std::string signed_tx = qel::fuzz::SampleSignedTx();
  return {signed_tx, signed_tx.substr(0, 64), std::string(qel::core::kTxSize, '\0')};
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel::core;
  auto tx = DecodeTx({data, size});
  if (!tx) return 0;
  // Whatever decodes writes back to the same bytes, and its checks never fail hard.
  auto again = tx->Encode();
  qel::fuzz::Check(size == again.size() && std::memcmp(again.data(), data, size) == 0, "DecodeTx/Encode round trip");
  (void)tx->IDHex();
  (void)tx->VerifySig(ParamsFor("mainnet").value());
  (void)SignerMatches(tx->ID(), tx->Sig, tx->From);
  return 0;
}
