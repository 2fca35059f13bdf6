// The scrypt table's memory on Linux: huge-page alignment and advice, kept out of dumps (read back
// from /proc/self/smaps), and a table that cannot be mapped under an address-space limit.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace qel::wallet
