// Signing a reviewed plan with the wallet's key: local, checked, all or nothing.
#include "winwallet/plan.h"

namespace qel::winwallet {

util::Result<std::vector<core::Tx>> Plan::Sign(const core::PrivateKey& key) const {
  // A null key has no address, so it owns nothing.
  if (key.IsNull() || key.EthAddress().String() != From) {
    return util::fail("this wallet's key does not own the sending address");
  }
  std::vector<core::Tx> signed_txs{tx};
  if (feeTx) signed_txs.push_back(*feeTx);
  for (core::Tx& t : signed_txs) {
    t.Sign(params, key);
    if (!t.VerifySig(params)) return util::fail("internal error: the signature did not verify");
  }
  return signed_txs;
}

}  // namespace qel::winwallet
