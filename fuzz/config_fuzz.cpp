// The settings file, whatever it holds: the wallet starts with defaults for what it cannot use.
#include "fuzz_support.h"
#include "util/json.h"
#include "winwallet/config.h"

namespace {

qel::fuzz::Seeds MakeSeeds() {
  qel::winwallet::Config c;
  c.Node = "http://127.0.0.1:28181";
  c.Network = "mainnet";
  c.Nodes = {{"mainnet", "http://127.0.0.1:28181"}, {"testnet", "https://seed.qel.example"}};
  c.Wallet = "/home/user/.qel/wallet.json";
  c.Fee = "0.0001";
  c.Book = {{"Alice", "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23"}, {"", ""}};
  return {qel::util::DumpJSON(c.ToJSON()), R"({"Network":"devnet","NODES":{"x":1},"book":[null,{"name":3}]})",
          "{}", "[1,2]"};
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel;
  fuzz::UseScratchHome();
  fuzz::PutFile(winwallet::ConfigPath(), fuzz::AsText(data, size));
  winwallet::Config c = winwallet::LoadConfig();
  // Whatever was read is a usable configuration.
  fuzz::Check(!c.Network.empty() && !c.Node.empty() && !c.Fee.empty(), "LoadConfig fills the defaults");
  (void)c.Params();
  (void)util::DumpJSON(c.ToJSON());
  return 0;
}
