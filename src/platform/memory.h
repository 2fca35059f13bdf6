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

// A block of at least `bytes` (rounded up to the pages used), in large pages where the system
// offers them, kept out of dumps where it can; "scrypt: not enough memory" otherwise. Its pages
// may not be there yet: see SupplyTablePages.
struct TableMemory {
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
};
util::Result<TableMemory> MapTable(std::size_t bytes);

// Has the system supply the pages of [data, data + length) of a table for writing, without
// touching their contents (safe while another thread writes pages before them). NotSupported:
// the system cannot do this apart from the writes, which then bring the pages in themselves.
enum class PageSupply { Done, NotSupported, Failed };
PageSupply SupplyTablePages(std::uint8_t* data, std::size_t length);

// A wiped table that stays mapped for later use: the system may take its pages back whenever it
// needs memory (they then come back zero-filled when next written).
void LetSystemReclaim(TableMemory table);

// Gives a block from MapTable back (the caller has wiped it).
void UnmapTable(TableMemory table);

}  // namespace qel::platform
