// Shared pieces of the fuzz targets: the seed-writing mode every target has, a scratch folder for
// targets that read files, and small helpers to turn the fuzzer's bytes into inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qel::fuzz {

using Seeds = std::vector<std::string>;

// Run as `<target> --make-seeds=<folder>`: writes the seeds into the folder and ends the process.
// Otherwise returns and the fuzzer starts as usual.
void MaybeWriteSeeds(int argc, char** argv, Seeds (*make)());

// A private folder under the system's temporary folder, made once per process.
const std::filesystem::path& ScratchDir();

// Points QEL_HOME at ScratchDir() (once), for targets that read files of the data folder.
void UseScratchHome();

// The 129 bytes of one signed mainnet transaction, for seeds.
std::string SampleSignedTx();

// Replaces the file's contents (plain write: the target under test is the reader).
void PutFile(const std::filesystem::path& path, std::string_view bytes);

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Aborts (a finding) when a property of the code under test does not hold.
void Check(bool ok, const char* what);

}  // namespace qel::fuzz

// Gives a target its seeds: `QEL_FUZZ_SEEDS(MySeeds)` at file scope.
#define QEL_FUZZ_SEEDS(make)                                          \
  extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {     \
    qel::fuzz::MaybeWriteSeeds(*argc, *argv, make);                  \
    return 0;                                                        \
  }
