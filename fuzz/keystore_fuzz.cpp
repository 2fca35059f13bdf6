// Encrypted key files as JSON: decoding the record and decrypting it up to and past the key
// derivation (which this build runs at a tiny cost, after the usual parameter checks).
#include "fuzz_support.h"
#include "util/json.h"
#include "wallet/keystore.h"

namespace {

qel::util::SecretBytes Pass(std::string_view text) {
  return qel::util::SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

qel::fuzz::Seeds MakeSeeds() {
  using namespace qel;
  auto key = core::PrivateKeyFromHex("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318").value();
  auto ks = wallet::EncryptWithCost(key, Pass("fuzz passphrase"), {16, 1, 1}).value();
  std::string strong = wallet::EncodeKeystore(ks);
  ks.Crypto.KDFParams["n"] = 1048576;
  ks.Crypto.KDFParams["r"] = 8;
  std::string ceiling = wallet::EncodeKeystore(ks);
  return {strong, ceiling, R"({"version":3,"crypto":{"kdf":"scrypt","kdfparams":{"salt":"00","n":2.5}}})", "null"};
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel;
  auto json = util::ParseJSON(fuzz::AsText(data, size));
  if (!json) return 0;
  auto ks = wallet::KeystoreFromJSON(*json);
  if (!ks) return 0;
  // What was read can be written again and reads back.
  util::Json written;
  to_json(written, *ks);
  fuzz::Check(wallet::KeystoreFromJSON(written).has_value(), "KeystoreFromJSON/to_json round trip");
  (void)wallet::EncodeKeystore(*ks);
  auto key = wallet::Decrypt(*ks, Pass("fuzz passphrase"));
  if (key) (void)key->EthAddress();
  return 0;
}
