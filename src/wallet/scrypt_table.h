// The large working table of scrypt, mapped on its own (platform/memory.h): in 2 MiB pages where
// the system offers them (scrypt reads it back in random order, and with 4 KiB pages nearly
// every read misses the address-translation cache), kept out of core dumps, and wiped before it
// is unmapped or kept.
//
// Supplying and zeroing a large table's pages is the kernel's work, and it can cost as much as a
// third of a derivation. A helper thread asks for them a little ahead of the first writes, on
// another core, and the derivation supplies the last ones itself when it catches up; the helper
// only maps pages and never reads or writes the table. Where a passphrase is typed after the cost
// is known, the supply can start before the derivation does (Prepare). A process that derives
// often (the graphical wallet) can keep one wiped table mapped between derivations, so the next
// one pays no kernel time at all.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/memory.h"
#include "util/error.h"

namespace qel::wallet {

class ScryptTable {
 public:
  // A table of at least the given size, or "scrypt: not enough memory". Its contents are
  // unspecified (scrypt writes every byte before it reads one); call Ready before writing.
  static util::Result<ScryptTable> Allocate(std::size_t bytes);

  // Starts supplying a table of this size before the derivation that needs it exists (while its
  // passphrase is being typed): the next Allocate of the same size takes it with whatever pages
  // are there by then. One at a time; nothing happens while a table is kept between uses, and a
  // prepared table of another size is given up.
  static void Prepare(std::size_t bytes);
  // Whether a prepared table is waiting for its derivation (tests).
  static bool HasPreparedTable();

  // From now on, one wiped table stays mapped after its derivation for up to `idle` (and is
  // offered to the kernel to take back under memory pressure), instead of being unmapped.
  // A zero duration turns keeping off and unmaps a kept table.
  static void KeepBetweenUses(std::chrono::milliseconds idle);
  // Whether a wiped table is being kept now (tests and benchmarks).
  static bool HasKeptTable();

  ScryptTable(ScryptTable&& other) noexcept;
  ScryptTable& operator=(ScryptTable&& other) noexcept;
  ScryptTable(const ScryptTable&) = delete;
  ScryptTable& operator=(const ScryptTable&) = delete;
  ~ScryptTable();

  // Waits until the pages below `end` (bytes from the start) have been supplied. False when the
  // system could not supply them: the derivation must stop with "scrypt: not enough memory".
  bool Ready(std::size_t end);

  std::uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }

  struct Supply;

 private:
  ScryptTable(platform::TableMemory memory, std::size_t asked, std::unique_ptr<Supply> supply);
  void Release();

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t asked_ = 0;  // the size asked for, by which a kept table is found again
  std::unique_ptr<Supply> supply_;  // null when every page is already there
};

}  // namespace qel::wallet
