// scrypt on the wallet's own table: the published vectors and agreement with libsodium's scrypt
// on random inputs (the table's memory on Linux: scrypt_table_test.cpp).
#include <sodium.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "util/hex.h"
#include "wallet/scrypt.h"
#include "wallet/scrypt_table.h"

namespace qel::wallet {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Scrypt, PublishedVectors) {
  struct Case {
    const char* pass;
    const char* salt;
    ScryptParams params;
    const char* want;
  };
  // RFC 7914, section 12; the last one uses the largest table the wallet allows (1 GiB).
  const Case cases[] = {
      {"", "", {16, 1, 1},
       "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
      {"password", "NaCl", {1024, 8, 16},
       "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
      {"pleaseletmein", "SodiumChloride", {16384, 8, 1},
       "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887"},
      {"pleaseletmein", "SodiumChloride", {1048576, 8, 1},
       "2101cb9b6a511aaeaddbbe09cf70f881ec568d574a2ffd4dabe5ee9820adaa478e56fd8f4ba5d09ffa1c6d927c40f4c337304049e8a952fbcbf45c6fa77a41a4"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> out(64);
    ASSERT_TRUE(Scrypt(Bytes(c.pass), Bytes(c.salt), c.params, out).has_value()) << c.pass << " n=" << c.params.n;
    EXPECT_EQ(util::HexEncode(out), c.want) << c.pass << " n=" << c.params.n;
  }
}

// Random passphrases, salts, costs and output lengths give libsodium's result byte for byte.
TEST(Scrypt, AgreesWithLibsodiumOnRandomInputs) {
  ASSERT_GE(sodium_init(), 0);
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  auto pick = [&](unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(rng); };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> pass(pick(0, 80)), salt(pick(0, 80));
    for (auto& b : pass) b = static_cast<std::uint8_t>(pick(0, 255));
    for (auto& b : salt) b = static_cast<std::uint8_t>(pick(0, 255));
    const ScryptParams params{std::uint64_t{1} << pick(1, 10), pick(1, 8), pick(1, 3)};
    std::vector<std::uint8_t> ours(pick(1, 130)), theirs(ours.size());
    ASSERT_TRUE(Scrypt(pass, salt, params, ours).has_value());
    // libsodium declares both pointers non-null, even for an empty text.
    const std::uint8_t none = 0;
    const std::uint8_t* pass_ptr = pass.empty() ? &none : pass.data();
    const std::uint8_t* salt_ptr = salt.empty() ? &none : salt.data();
    ASSERT_EQ(crypto_pwhash_scryptsalsa208sha256_ll(pass_ptr, pass.size(), salt_ptr, salt.size(), params.n,
                                                    static_cast<std::uint32_t>(params.r),
                                                    static_cast<std::uint32_t>(params.p), theirs.data(),
                                                    theirs.size()),
              0);
    ASSERT_EQ(util::HexEncode(ours), util::HexEncode(theirs))
        << "seed " << seed << " round " << round << " n=" << params.n << " r=" << params.r << " p=" << params.p
        << " pass " << util::HexEncode(pass) << " salt " << util::HexEncode(salt);
  }
}

// Turns keeping off again when a test ends, so the other tests see the default.
struct KeepingOn {
  explicit KeepingOn(std::chrono::milliseconds idle) { ScryptTable::KeepBetweenUses(idle); }
  ~KeepingOn() { ScryptTable::KeepBetweenUses(std::chrono::milliseconds(0)); }
};

// Derivations on a kept table (and with pages supplied beside the mix) give the same bytes.
TEST(ScryptTableKeeping, DerivationsOnAKeptTableAgreeWithLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  KeepingOn keeping(std::chrono::minutes(1));
  const ScryptParams params{65536, 8, 2};  // a 64 MiB table, supplied on the helper
  for (int round = 0; round < 3; ++round) {
    std::vector<std::uint8_t> salt(32), ours(32), theirs(32);
    randombytes_buf(salt.data(), salt.size());
    const std::string pass = "round " + std::to_string(round);
    ASSERT_TRUE(Scrypt(Bytes(pass), salt, params, ours).has_value());
    ASSERT_EQ(crypto_pwhash_scryptsalsa208sha256_ll(reinterpret_cast<const std::uint8_t*>(pass.data()),
                                                    pass.size(), salt.data(), salt.size(), params.n, 8, 2,
                                                    theirs.data(), theirs.size()),
              0);
    EXPECT_EQ(util::HexEncode(ours), util::HexEncode(theirs)) << "round " << round;
    EXPECT_TRUE(ScryptTable::HasKeptTable());
  }
}

}  // namespace
}  // namespace qel::wallet
