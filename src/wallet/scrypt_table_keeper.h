// The one wiped scrypt table a process may keep mapped between derivations (see ScryptTable).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::wallet {

// The kept table when it has exactly `length` bytes (it is then no longer kept), else null; a
// kept table of another size is unmapped.
std::uint8_t* TakeKeptTable(std::size_t length);

// Keeps a wiped table if keeping is on and none is kept yet; false when the caller must unmap it.
bool KeepTable(std::uint8_t* data, std::size_t length);

}  // namespace qel::wallet
