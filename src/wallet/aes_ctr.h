// AES-128 in counter mode, the key file's cipher. Encryption and decryption are the same.
#pragma once

#include <cstdint>
#include <span>

#include "util/error.h"
#include "util/secret.h"

namespace qel::wallet {

// Applies the AES-128-CTR key stream of key (16 bytes) and iv (16 bytes, the first counter
// block, incremented as a 128-bit big-endian number) to input.
util::Result<util::SecretBytes> AES128CTR(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                          std::span<const std::uint8_t> input);

}  // namespace qel::wallet
