// qel-wallet address and qel-wallet balance as whole processes, the balance against the test node
// on 127.0.0.1. Neither unlocks the wallet, so both should take a few milliseconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/private_key.h"
#include "process_timer.h"
#include "testnode/testnode.h"
#include "wallet/keystore.h"

namespace {

namespace fs = std::filesystem;

// A data folder with a wallet holding coins on a running test node, and that node in the settings.
struct Setup {
  fs::path home;
  qel::testnode::TestNode node;

  Setup() {
    std::string tmpl = (fs::temp_directory_path() / "qel-bench-XXXXXX").string();
    home = ::mkdtemp(tmpl.data());
    auto key = qel::core::PrivateKeyFromHex("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
    auto ks = qel::wallet::EncryptWithCost(*key, qel::util::SecretBytes::FromString("bench passphrase"), {1024, 8, 1});
    std::ofstream(home / "wallet.json") << qel::wallet::EncodeKeystore(*ks);
    node.Fund(key->EthAddress(), 123456789);
    node.Start();
    std::ofstream(home / "wallet-config.json") << "{\"node\": \"" << node.RPCURL() << "\", \"network\": \"mainnet\"}";
    ::setenv("QEL_HOME", home.c_str(), 1);
  }
  ~Setup() {
    node.Stop();
    fs::remove_all(home);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_AddressProcess(benchmark::State& state) {
  setup();
  qel::bench::TimeWalletProcess(state, {"address"});
}
void BM_BalanceProcess(benchmark::State& state) {
  setup();
  qel::bench::TimeWalletProcess(state, {"balance"});
}
BENCHMARK(BM_AddressProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_BalanceProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
