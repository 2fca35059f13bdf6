#include "wallet/scrypt_table_keeper.h"

#include <sys/mman.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "wallet/scrypt_table.h"

namespace qel::wallet {
namespace {

// Small tables cost nothing worth keeping.
constexpr std::size_t kKeepFrom = std::size_t{8} << 20;

struct Keeper {
  std::mutex mu;
  std::condition_variable changed;
  std::chrono::milliseconds idle{0};
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::chrono::steady_clock::time_point until;
  bool timer_started = false;
};

// Lives as long as the process: its timer thread may still wait on it at exit.
Keeper& keeper() {
  static Keeper* const k = new Keeper;
  return *k;
}

void UnmapKeptLocked(Keeper& k) {
  if (k.data == nullptr) return;
  ::munmap(k.data, k.size);
  k.data = nullptr;
  k.size = 0;
}

// Unmaps the kept table once it has been idle for the time asked.
void RunTimer(Keeper& k) {
  std::unique_lock lock(k.mu);
  for (;;) {
    if (k.data == nullptr) {
      k.changed.wait(lock);
    } else if (std::chrono::steady_clock::now() >= k.until) {
      UnmapKeptLocked(k);
    } else {
      k.changed.wait_until(lock, k.until);
    }
  }
}

}  // namespace

std::uint8_t* TakeKeptTable(std::size_t length) {
  Keeper& k = keeper();
  std::lock_guard lock(k.mu);
  if (k.data == nullptr) return nullptr;
  if (k.size != length) {
    UnmapKeptLocked(k);
    return nullptr;
  }
  std::uint8_t* table = std::exchange(k.data, nullptr);
  k.size = 0;
  return table;
}

bool KeepTable(std::uint8_t* data, std::size_t length) {
  Keeper& k = keeper();
  std::lock_guard lock(k.mu);
  if (k.idle.count() <= 0 || k.data != nullptr || length < kKeepFrom) return false;
  // Wiped, so the kernel may take the pages back whenever it needs memory; until then they stay
  // and the next derivation writes into them without a fault. Its contents never matter: scrypt
  // writes every byte before reading it.
  (void)::madvise(data, length, MADV_FREE);
  k.data = data;
  k.size = length;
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
  if (k.data != nullptr) k.until = std::min(k.until, std::chrono::steady_clock::now() + idle);
  k.changed.notify_all();
  if (!k.timer_started) {
    k.timer_started = true;
    std::thread([&k] { RunTimer(k); }).detach();
  }
}

bool ScryptTable::HasKeptTable() {
  Keeper& k = keeper();
  std::lock_guard lock(k.mu);
  return k.data != nullptr;
}

}  // namespace qel::wallet
