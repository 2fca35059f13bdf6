// The wallet's private key: one secp256k1 secret scalar in a buffer that wipes itself.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/address.h"
#include "util/error.h"
#include "util/secret.h"

namespace qel::core {

class PrivateKey {
 public:
  PrivateKey() = default;  // a null key (no scalar)
  PrivateKey(PrivateKey&&) noexcept = default;
  PrivateKey& operator=(PrivateKey&&) noexcept = default;
  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;
  ~PrivateKey() = default;  // the scalar's buffer wipes itself

  bool IsNull() const { return scalar_.empty(); }

  // 64 lower-case hex digits of the scalar, big-endian. The caller must wipe the result's use.
  std::string Hex() const;
  // The 32 big-endian bytes of the scalar (a view; valid until Zero or destruction).
  std::span<const std::uint8_t> Bytes() const { return scalar_.span(); }

  // The key's account address (Keccak-256 of the uncompressed public key, last 20 bytes).
  Address EthAddress() const;

  // Overwrites the scalar with zeros; does nothing on a null key. The key is then null.
  void Zero() { scalar_.wipe(); }

 private:
  friend util::Result<PrivateKey> PrivateKeyFromBytes(std::span<const std::uint8_t> bytes32);
  util::SecretBytes scalar_;
};

// A fresh key from the system's random source, drawn again while zero or not below n.
util::Result<PrivateKey> NewPrivateKey();

// Trims white space, drops a leading "0x" (lower-case x only), needs exactly 32 bytes of hex,
// reduces modulo n. Error: "private key must be 32 bytes of hex".
util::Result<PrivateKey> PrivateKeyFromHex(std::string_view text);

// The key of 32 big-endian bytes, reduced modulo n (what PrivateKeyFromHex does after decoding).
util::Result<PrivateKey> PrivateKeyFromBytes(std::span<const std::uint8_t> bytes32);

}  // namespace qel::core
