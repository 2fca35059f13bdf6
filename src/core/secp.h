// The one secp256k1 context of the program, made on first use and never changed afterwards.
#pragma once

#include <secp256k1.h>

#include "core/address.h"

namespace qel::core {

const secp256k1_context* SecpContext();

// The address of a public key: Keccak-256 of its uncompressed X||Y, last 20 bytes.
Address ethAddr(const secp256k1_pubkey& pub);

}  // namespace qel::core
