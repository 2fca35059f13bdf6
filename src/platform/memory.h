// Memory for secrets beyond libsodium's guarded buffers: the process kept out of crash dumps,
// and scrypt's large working table mapped on its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/error.h"

namespace qel::platform {

// Asks the system to keep this process's memory out of crash dumps and away from debuggers of
// the same user where it can; false when the system refused.
bool KeepOutOfCoreDumps();

// A zero-filled block of at least `bytes` (rounded up to the pages used), in large pages where
// the system offers them, kept out of dumps where it can; "scrypt: not enough memory" otherwise.
struct TableMemory {
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
};
util::Result<TableMemory> MapTable(std::size_t bytes);

// Gives a block from MapTable back (the caller has wiped it).
void UnmapTable(TableMemory table);

}  // namespace qel::platform
