// Chain primitives beside the libraries they are measured against:
// Keccak-256 next to OpenSSL's SHA3-256 (the same permutation), and transaction signing plus
// verification next to raw libsecp256k1 sign_recoverable + recover.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <vector>

#include "core/keccak.h"
#include "core/tx.h"

namespace {

using namespace qel::core;

// The argument is the message length in bytes. With the 136-byte rate of Keccak-256, 64 bytes take
// one permutation and 4096 bytes take 31 (30 full blocks, then 16 bytes with the padding).
void BM_Keccak256(benchmark::State& state) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) benchmark::DoNotOptimize(Keccak256(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Keccak256)->Arg(64)->Arg(4096);

void BM_OpenSSL_SHA3_256(benchmark::State& state) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5a);
  // Fetched once, outside the loop, so the algorithm lookup is not timed. The context is reused
  // too: EVP_DigestInit_ex starts it afresh in each round.
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char out[32];
  unsigned int len = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, data.data(), data.size());
    EVP_DigestFinal_ex(ctx, out, &len);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenSSL_SHA3_256)->Arg(64)->Arg(4096);

// Shared by both signing benchmarks, so they work on the same fields. From is derived from the key
// that signs, which keeps sender and signature consistent.
Tx SampleTx(const PrivateKey& key) {
  Tx tx;
  tx.From = key.EthAddress();
  tx.To = ParseAddress("0x00112233445566778899aabbccddeeff00112233").value();
  tx.Amount = 1250000000;
  tx.Fee = 100000;
  tx.Nonce = 7;
  return tx;
}

void BM_TxSignVerify(benchmark::State& state) {
  auto key = NewPrivateKey().value();
  auto params = ParamsFor("mainnet").value();
  Tx tx = SampleTx(key);
  for (auto _ : state) {
    // A new nonce makes each round sign a different transaction; the first one signed has nonce 8,
    // not 7.
    ++tx.Nonce;
    tx.Sign(params, key);
    if (!tx.VerifySig(params)) state.SkipWithError("signature did not verify");
  }
}
BENCHMARK(BM_TxSignVerify);

// The raw library work the wrapper above cannot avoid: signing hash, sign, recover, address.
void BM_RawSecpSignRecover(benchmark::State& state) {
  auto key = NewPrivateKey().value();
  auto params = ParamsFor("mainnet").value();
  Tx tx = SampleTx(key);
  // Created once, because building a context is costly and would drown the work being measured.
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
  for (auto _ : state) {
    ++tx.Nonce;
    Hash32 h = tx.SigHash(params);
    secp256k1_ecdsa_recoverable_signature sig;
    // The null nonce function selects the library's default, which is deterministic, so no random
    // source is timed.
    secp256k1_ecdsa_sign_recoverable(ctx, &sig, h.data(), key.Bytes().data(), nullptr, nullptr);
    secp256k1_pubkey pub;
    if (!secp256k1_ecdsa_recover(ctx, &pub, &sig, h.data())) state.SkipWithError("recovery failed");
    unsigned char ser[65];
    // In and out: it must hold the buffer's size before the call and holds the bytes written after
    // it.
    size_t len = sizeof ser;
    secp256k1_ec_pubkey_serialize(ctx, ser, &len, &pub, SECP256K1_EC_UNCOMPRESSED);
    // An uncompressed key is one prefix byte followed by two 32-byte coordinates. Only those 64
    // bytes are hashed, hence ser + 1.
    benchmark::DoNotOptimize(Keccak256(std::span<const std::uint8_t>(ser + 1, 64)));
  }
  secp256k1_context_destroy(ctx);
}
BENCHMARK(BM_RawSecpSignRecover);

}  // namespace

BENCHMARK_MAIN();
