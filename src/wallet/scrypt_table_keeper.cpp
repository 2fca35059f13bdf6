#include "wallet/scrypt_table_keeper.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "wallet/scrypt_table.h"

namespace qel::wallet {
namespace {

// Small tables cost nothing worth keeping.
constexpr std::size_t kKeepFrom = std::size_t{8} << 20;

struct Keeper {
  std::mutex mu;
  std::condition_variable changed;
  std::chrono::milliseconds idle{0};
  std::optional<platform::TableMemory> table;
  std::size_t bytes = 0;  // the size it was made for
  std::chrono::steady_clock::time_point until;
  bool timer_started = false;
};

// Lives as long as the process: its timer thread may still wait on it at exit.
Keeper& keeper() {
  static Keeper* const k = new Keeper;
  return *k;
}

void UnmapKeptLocked(Keeper& k) {
  if (!k.table) return;
  platform::UnmapTable(*k.table);
  k.table.reset();
}

// Unmaps the kept table once it has been idle for the time asked.
void RunTimer(Keeper& k) {
  std::unique_lock lock(k.mu);
  for (;;) {
    if (!k.table) {
      k.changed.wait(lock);
    } else if (std::chrono::steady_clock::now() >= k.until) {
      UnmapKeptLocked(k);
    } else {
      k.changed.wait_until(lock, k.until);
    }
  }
}

}  // namespace

std::optional<platform::TableMemory> TakeKeptTable(std::size_t bytes) {
  Keeper& k = keeper();
  std::lock_guard lock(k.mu);
  if (!k.table) return std::nullopt;
  if (k.bytes != bytes) {
    UnmapKeptLocked(k);
    return std::nullopt;
  }
  std::optional<platform::TableMemory> table = std::exchange(k.table, std::nullopt);
  return table;
}

bool KeepTable(platform::TableMemory table, std::size_t bytes) {
  Keeper& k = keeper();
  std::lock_guard lock(k.mu);
  if (k.idle.count() <= 0 || k.table || table.size < kKeepFrom) return false;
  // Wiped, so the system may take the pages back whenever it needs memory; until then they stay
  // and the next derivation writes into them without a fault. Its contents never matter: scrypt
  // writes every byte before reading it.
  platform::LetSystemReclaim(table);
  k.table = table;
  k.bytes = bytes;
  k.until = std::chrono::steady_clock::now() + k.idle;
  k.changed.notify_all();
  return true;
}

void ScryptTable::KeepBetweenUses(std::chrono::milliseconds idle) {
  Keeper& k = keeper();
  std::lock_guard lock(k.mu);
  k.idle = idle;
  if (idle.count() <= 0) {
    UnmapKeptLocked(k);
    return;
  }
  if (k.table) k.until = std::min(k.until, std::chrono::steady_clock::now() + idle);
  k.changed.notify_all();
  if (!k.timer_started) {
    k.timer_started = true;
    std::thread([&k] { RunTimer(k); }).detach();
  }
}

bool ScryptTable::HasKeptTable() {
  Keeper& k = keeper();
  std::lock_guard lock(k.mu);
  return k.table.has_value();
}

}  // namespace qel::wallet
