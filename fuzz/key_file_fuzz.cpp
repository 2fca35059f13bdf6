// Key files on disk, encrypted or plaintext: reading the address without a passphrase, unlocking
// and describing them, as the wallet does with any file the user points it at.
#include "fuzz_support.h"
#include "wallet/key_file.h"
#include "wallet/keystore.h"
#include "winwallet/wallet_files.h"

namespace {

qel::util::SecretBytes Pass(std::string_view text) {
  return qel::util::SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

qel::fuzz::Seeds MakeSeeds() {
  using namespace qel;
  const std::string hex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
  auto key = core::PrivateKeyFromHex(hex).value();
  auto ks = wallet::EncryptWithCost(key, Pass("fuzz passphrase"), {16, 1, 1}).value();
  return {wallet::EncodeKeystore(ks), R"({"private_key": ")" + hex + R"("})",
          R"({"Private_Key": "0x)" + hex + R"(", "version": 3})", R"({"address":"zz","version":3})", "[]"};
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel;
  const auto path = fuzz::ScratchDir() / "wallet.json";
  fuzz::PutFile(path, fuzz::AsText(data, size));
  auto address = wallet::AddressOf(path);
  auto info = winwallet::Inspect(path);
  fuzz::Check(info.Exists && info.Address == (address ? address->Address : std::string()),
              "Inspect agrees with AddressOf");
  (void)winwallet::BackupName(path);
  auto key = winwallet::Unlock(path, Pass("fuzz passphrase"));
  if (key) (void)key->EthAddress();
  return 0;
}
