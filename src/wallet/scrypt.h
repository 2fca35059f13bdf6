// scrypt key derivation for key files, with the parameter checks and limits that keep a hostile
// file from asking for unbounded memory or time.
#pragma once

#include <cstdint>
#include <span>

#include "util/error.h"
#include "util/secret.h"

namespace qel::wallet {

struct ScryptParams {
  std::uint64_t n = 0;
  std::uint64_t r = 0;
  std::uint64_t p = 0;
};

// The cost written into every new key file.
inline constexpr ScryptParams kStandardScrypt{262144, 8, 1};

// Largest working memory a derivation may take: the 1 GiB table of n = 2^20, r = 8 (the
// strongest cost in common use) plus room for scrypt's small buffers.
inline constexpr std::uint64_t kMaxScryptMemory = (std::uint64_t{1} << 30) + (std::uint64_t{1} << 20);
// Largest n*r*p (the work, in 128-byte block mixes per table entry): twice the strongest
// common cost, so that a file cannot keep the wallet busy for hours.
inline constexpr std::uint64_t kMaxScryptWork = std::uint64_t{1} << 24;

// The checks scrypt itself makes ("scrypt: N must be > 1 and a power of 2",
// "scrypt: parameters are too large"), then this wallet's memory and work limits.
util::Status CheckScryptParams(const ScryptParams& params);

// 32 bytes of scrypt(passphrase, salt, params). Checks the parameters first and allocates
// nothing when they are refused. The first 32 bytes are the same for any longer output length.
util::Result<util::SecretBytes> DeriveKey(const util::SecretBytes& passphrase, std::span<const std::uint8_t> salt,
                                          const ScryptParams& params);

// Starts supplying the memory a derivation at this cost will need, so that one started soon
// (once a passphrase has been typed) finds it there. Does nothing for a cost CheckScryptParams
// refuses, or one too cheap to matter.
void PrepareToDerive(const ScryptParams& params);

// scrypt(passphrase, salt, params) of any output length, with scrypt's own parameter checks but
// none of the wallet's limits (DeriveKey applies those first). Its table is mapped in huge pages
// where the system offers them; an allocation failure is "scrypt: not enough memory".
util::Status Scrypt(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                    const ScryptParams& params, std::span<std::uint8_t> out);

// How many derivations have run in this process (tests use it to see that a check came first).
std::uint64_t ScryptRunsForTesting();

}  // namespace qel::wallet
