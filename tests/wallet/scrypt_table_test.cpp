// The scrypt table's memory on Linux: huge-page alignment and advice, kept out of dumps (read back
// from /proc/self/smaps), and a table that cannot be mapped under an address-space limit.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// Pages of [data, data + bytes) that are not in memory, from mincore.
std::size_t MissingPages(const std::uint8_t* data, std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in((bytes + page - 1) / page);
  if (::mincore(const_cast<std::uint8_t*>(data), bytes, in.data()) != 0) return SIZE_MAX;
  std::size_t missing = 0;
  for (unsigned char c : in) missing += (c & 1) == 0 ? 1 : 0;
  return missing;
}

// The helper supplies pages from the start while the derivation, when it gets ahead, supplies
// them from the end: whatever point is asked for first, and whatever the table's size, Ready
// returns only when every page below that point is there, and the two sides leave no gap. Many
// rounds, since the helper's last word can come at any moment of a derivation's wait.
TEST(ScryptTableSupply, ReadyMeansThePagesAreThereWhereverTheTwoSidesMeet) {
  const std::size_t mib = std::size_t{1} << 20;
  for (int round = 0; round < 20; ++round) {
    const std::size_t bytes = std::vector<std::size_t>{8 * mib, 9 * mib + 4096, 64 * mib}[round % 3];
    for (const std::size_t first : {bytes / 3, bytes / 2 + 4096 * static_cast<std::size_t>(round), bytes}) {
      auto table = ScryptTable::Allocate(bytes);
      ASSERT_TRUE(table.has_value());
      ASSERT_TRUE(table->Ready(first));
      EXPECT_EQ(MissingPages(table->data(), first), 0u) << bytes << " bytes, first " << first;
      ASSERT_TRUE(table->Ready(table->size()));
      EXPECT_EQ(MissingPages(table->data(), table->size()), 0u) << bytes << " bytes";
    }
  }
}

// A prepared table goes to the next derivation of its size, gives way to one of another size,
// and is not made while a table is kept; a derivation on it gives scrypt's bytes.
TEST(ScryptTableSupply, APreparedTableGoesToTheNextDerivationOfItsSize) {
  const std::size_t bytes = std::size_t{16} << 20;
  ScryptTable::Prepare(bytes);
  ASSERT_TRUE(ScryptTable::HasPreparedTable());
  ScryptTable::Prepare(bytes);  // the same again changes nothing
  {
    auto table = ScryptTable::Allocate(bytes);
    ASSERT_TRUE(table.has_value());
    EXPECT_FALSE(ScryptTable::HasPreparedTable());
    ASSERT_TRUE(table->Ready(table->size()));
    EXPECT_EQ(MissingPages(table->data(), table->size()), 0u);
  }

  ScryptTable::Prepare(bytes);
  auto other = ScryptTable::Allocate(bytes * 2);
  ASSERT_TRUE(other.has_value());
  EXPECT_FALSE(ScryptTable::HasPreparedTable());

  // 2^14 blocks of 1 KiB: the 16 MiB table prepared above, through the derivation's own call.
  PrepareToDerive({16384, 8, 1});
  ASSERT_TRUE(ScryptTable::HasPreparedTable());
  std::vector<std::uint8_t> out(64);
  ASSERT_TRUE(Scrypt(Bytes("pleaseletmein"), Bytes("SodiumChloride"), {16384, 8, 1}, out).has_value());
  EXPECT_FALSE(ScryptTable::HasPreparedTable());
  EXPECT_EQ(util::HexEncode(out),
            "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887");

  ScryptTable::KeepBetweenUses(std::chrono::minutes(1));
  { auto kept = ScryptTable::Allocate(bytes); }
  ScryptTable::Prepare(bytes);
  EXPECT_FALSE(ScryptTable::HasPreparedTable());
  ScryptTable::KeepBetweenUses(std::chrono::milliseconds(0));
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

}  // namespace
}  // namespace qel::wallet
