// The one wiped scrypt table a process may keep mapped between derivations (see ScryptTable).
#pragma once

#include <cstddef>
#include <optional>

#include "platform/memory.h"

namespace qel::wallet {

// The kept table when it was made for exactly `bytes` (it is then no longer kept), else nothing;
// a kept table of another size is unmapped.
std::optional<platform::TableMemory> TakeKeptTable(std::size_t bytes);

// Keeps a wiped table made for `bytes` if keeping is on and none is kept yet; false when the
// caller must unmap it.
bool KeepTable(platform::TableMemory table, std::size_t bytes);

}  // namespace qel::wallet
