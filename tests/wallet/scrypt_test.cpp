// scrypt on the wallet's own table: the published vectors, agreement with libsodium's scrypt on
// random inputs, the mapping's flags, and an allocation that cannot be had.
#include <sodium.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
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

// The kernel's flags for the mapping that holds the address, from /proc/self/smaps.
std::string VmFlagsOf(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' ')) {
      inside = lo <= at && at < hi;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return {};
}

TEST(Scrypt, TableIsHugePageAlignedAdvisedAndKeptOutOfDumps) {
  auto big = ScryptTable::Allocate(std::size_t{5} << 20);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big->data()) % (std::size_t{2} << 20), 0u);
  EXPECT_EQ(big->size(), std::size_t{6} << 20);
  big->data()[big->size() - 1] = 1;
  const std::string flags = VmFlagsOf(big->data());
  EXPECT_NE(flags.find(" dd"), std::string::npos) << flags;  // not dumped
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(thp, modes);
  if (!modes.empty() && modes.find("[never]") == std::string::npos) {
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;  // huge pages asked for
  }

  // A small table (cheap costs) stays in ordinary pages, still out of dumps.
  auto small = ScryptTable::Allocate(2048);
  ASSERT_TRUE(small.has_value());
  const std::string small_flags = VmFlagsOf(small->data());
  EXPECT_NE(small_flags.find(" dd"), std::string::npos) << small_flags;
  EXPECT_EQ(small_flags.find(" hg"), std::string::npos) << small_flags;
}

// Whether the address lies in one of this process's mappings.
bool IsMapped(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::string line;
  while (std::getline(maps, line)) {
    std::uintptr_t lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && lo <= at && at < hi) return true;
  }
  return false;
}

// Turns keeping off again when a test ends, so the other tests see the default.
struct KeepingOn {
  explicit KeepingOn(std::chrono::milliseconds idle) { ScryptTable::KeepBetweenUses(idle); }
  ~KeepingOn() { ScryptTable::KeepBetweenUses(std::chrono::milliseconds(0)); }
};

TEST(ScryptTableKeeping, OffByDefaultATableIsUnmappedAfterUse) {
  const std::uint8_t* at = nullptr;
  {
    auto table = ScryptTable::Allocate(std::size_t{16} << 20);
    ASSERT_TRUE(table.has_value());
    ASSERT_TRUE(table->Ready(table->size()));
    at = table->data();
  }
  EXPECT_FALSE(ScryptTable::HasKeptTable());
  EXPECT_FALSE(IsMapped(at));
}

TEST(ScryptTableKeeping, OneWipedTableIsKeptAndReusedOutOfDumps) {
  KeepingOn keeping(std::chrono::minutes(1));
  const std::size_t bytes = std::size_t{16} << 20;
  std::uint8_t* first = nullptr;
  {
    auto table = ScryptTable::Allocate(bytes);
    ASSERT_TRUE(table.has_value());
    ASSERT_TRUE(table->Ready(table->size()));
    first = table->data();
    std::memset(first, 0xA5, table->size());
  }
  ASSERT_TRUE(ScryptTable::HasKeptTable());
  ASSERT_TRUE(IsMapped(first));
  EXPECT_NE(VmFlagsOf(first).find(" dd"), std::string::npos);
  // Nothing of the last derivation is left in it.
  for (std::size_t i = 0; i < bytes; i += 4093) ASSERT_EQ(first[i], 0) << i;

  // Two at once: the first takes the kept one, the second maps its own; afterwards one is kept
  // and the other unmapped.
  auto a = ScryptTable::Allocate(bytes);
  auto b = ScryptTable::Allocate(bytes);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(a->data(), first);
  EXPECT_NE(b->data(), first);
  EXPECT_FALSE(ScryptTable::HasKeptTable());
  ASSERT_TRUE(a->Ready(a->size()) && b->Ready(b->size()));
  const std::uint8_t* second = b->data();
  { ScryptTable done = std::move(*a); }  // the first is released and kept
  { ScryptTable done = std::move(*b); }  // the second cannot be kept as well
  EXPECT_TRUE(IsMapped(first));
  EXPECT_FALSE(IsMapped(second));

  // A table of another size is not handed out; the kept one is given up for it.
  auto other = ScryptTable::Allocate(bytes * 2);
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(other->data(), first);
  EXPECT_FALSE(ScryptTable::HasKeptTable());
}

TEST(ScryptTableKeeping, AKeptTableIsUnmappedWhenIdleOrWhenKeepingStops) {
  const std::size_t bytes = std::size_t{16} << 20;
  const std::uint8_t* at = nullptr;
  {
    KeepingOn keeping(std::chrono::milliseconds(100));
    {
      auto table = ScryptTable::Allocate(bytes);
      ASSERT_TRUE(table.has_value());
      at = table->data();
    }
    ASSERT_TRUE(IsMapped(at));
    for (int i = 0; i < 300 && ScryptTable::HasKeptTable(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(ScryptTable::HasKeptTable());
    EXPECT_FALSE(IsMapped(at));

    ScryptTable::KeepBetweenUses(std::chrono::minutes(1));
    { auto table = ScryptTable::Allocate(bytes); at = table->data(); }
    ASSERT_TRUE(IsMapped(at));
  }
  EXPECT_FALSE(IsMapped(at));
}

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

// Allows this process 64 MiB more address space than it has (the standard table is 256 MiB),
// derives, prints the outcome and exits 0 when the derivation was refused.
[[noreturn]] void DeriveWithLittleAddressSpace() {
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) std::_Exit(3);
  std::fclose(statm);
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (64u << 20);
  const rlimit lim{limit, limit};
  if (::setrlimit(RLIMIT_AS, &lim) != 0) std::_Exit(4);
  std::vector<std::uint8_t> out(32);
  auto r = Scrypt(Bytes("pass"), Bytes("salt"), kStandardScrypt, out);
  std::fprintf(stderr, "%s\n", r ? "derived" : r.error().message().c_str());
  std::_Exit(r ? 1 : 0);
}

TEST(Scrypt, ATableThatCannotBeMappedIsNotEnoughMemory) {
  EXPECT_EXIT(DeriveWithLittleAddressSpace(), ::testing::ExitedWithCode(0), "^scrypt: not enough memory\n$");
}

}  // namespace
}  // namespace qel::wallet
