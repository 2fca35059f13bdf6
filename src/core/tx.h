// The QEL transaction: a fixed 129-byte record, its signing hash, id, signing and checks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/address.h"
#include "core/keccak.h"
#include "core/params.h"
#include "core/private_key.h"
#include "util/error.h"

namespace qel::core {

inline constexpr std::size_t kTxSize = 129;
using Signature = std::array<std::uint8_t, 65>;  // recovery byte, R, S (big-endian)

struct Tx {
  Address From;
  Address To;
  std::uint64_t Amount = 0;
  std::uint64_t Fee = 0;
  std::uint64_t Nonce = 0;
  Signature Sig{};

  std::array<std::uint8_t, kTxSize> Encode() const;
  // Keccak-256 of "QEL/tx/" + chain tag + 0x00 + the 64 body bytes.
  Hash32 SigHash(const Params& params) const;
  // Keccak-256 of all 129 encoded bytes.
  Hash32 ID() const;
  std::string IDHex() const;  // 64 lower-case hex digits
  // Fills Sig (RFC 6979 nonce, low s, recovery byte 31 + recid). Does not set From.
  void Sign(const Params& params, const PrivateKey& key);
  // True when Sig recovers to From under these parameters.
  bool VerifySig(const Params& params) const;

  bool operator==(const Tx&) const = default;
};

// Errors: "wrong transaction size", "truncated data".
util::Result<Tx> DecodeTx(std::span<const std::uint8_t> bytes);

// True when the signature over the hash recovers to a key whose address is the given one.
// Accepts recovery bytes 27..34 and a high s.
bool SignerMatches(const Hash32& hash, std::span<const std::uint8_t> sig65, const Address& address);

}  // namespace qel::core
