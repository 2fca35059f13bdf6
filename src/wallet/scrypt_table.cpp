#include "wallet/scrypt_table.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/memory.h"
#include "util/secret.h"
#include "wallet/scrypt_table_keeper.h"

namespace qel::wallet {
namespace {

// The helper asks for pages 2 MiB (one huge page) at a time; the mix writes that much in about
// 2 ms, the system supplies it in a fraction of that, so the helper stays ahead.
constexpr std::size_t kSupplyChunk = std::size_t{2} << 20;
// Below this a thread costs more than the pages it would supply.
constexpr std::size_t kSupplyOnHelperFrom = std::size_t{8} << 20;
constexpr std::size_t kFailed = SIZE_MAX;

}  // namespace

struct ScryptTable::Supply {
  // Bytes from the start whose pages are there; kFailed once the system refused some. Read
  // without the lock on the mix's fast path; changed under it, so a waiter cannot miss a change
  // (the C++ library's atomic wait loses wake-ups on some systems).
  std::atomic<std::size_t> supplied{0};
  std::mutex lock;
  std::condition_variable changed;
  std::jthread helper;

  void Publish(std::size_t value) {
    {
      std::lock_guard hold(lock);
      supplied.store(value, std::memory_order_release);
    }
    changed.notify_all();
  }
};

util::Result<ScryptTable> ScryptTable::Allocate(std::size_t bytes) {
  std::optional<platform::TableMemory> table = TakeKeptTable(bytes);
  if (!table) {
    auto mapped = platform::MapTable(bytes);
    if (!mapped) return util::fail(mapped.error());
    table = *mapped;
  }
  if (table->size < kSupplyOnHelperFrom) {
    if (platform::SupplyTablePages(table->data, table->size) == platform::PageSupply::Failed) {
      platform::UnmapTable(*table);
      return util::fail("scrypt: not enough memory");
    }
    return ScryptTable(*table, bytes, nullptr);
  }
  auto supply = std::make_unique<Supply>();
  supply->helper = std::jthread([s = supply.get(), t = *table](std::stop_token stop) {
    for (std::size_t at = 0; at < t.size && !stop.stop_requested(); at += kSupplyChunk) {
      const std::size_t n = std::min(kSupplyChunk, t.size - at);
      const platform::PageSupply done = platform::SupplyTablePages(t.data + at, n);
      if (done != platform::PageSupply::Done) {
        // Without the system's help the mix's own writes bring the pages in.
        s->Publish(done == platform::PageSupply::NotSupported ? t.size : kFailed);
        return;
      }
      s->Publish(at + n);
    }
  });
  return ScryptTable(*table, bytes, std::move(supply));
}

ScryptTable::ScryptTable(platform::TableMemory memory, std::size_t asked, std::unique_ptr<Supply> supply)
    : data_(memory.data), size_(memory.size), asked_(asked), supply_(std::move(supply)) {}

bool ScryptTable::Ready(std::size_t end) {
  if (supply_ == nullptr) return true;
  std::size_t have = supply_->supplied.load(std::memory_order_acquire);
  if (have != kFailed && have >= end) return true;
  std::unique_lock hold(supply_->lock);
  supply_->changed.wait(hold, [&] {
    have = supply_->supplied.load(std::memory_order_acquire);
    return have == kFailed || have >= end;
  });
  return have != kFailed;
}

ScryptTable::ScryptTable(ScryptTable&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      asked_(std::exchange(other.asked_, 0)),
      supply_(std::move(other.supply_)) {}

ScryptTable& ScryptTable::operator=(ScryptTable&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    asked_ = std::exchange(other.asked_, 0);
    supply_ = std::move(other.supply_);
  }
  return *this;
}

ScryptTable::~ScryptTable() { Release(); }

void ScryptTable::Release() {
  if (data_ == nullptr) return;
  // The helper is done or stops after its current step before the table is wiped.
  supply_.reset();
  util::Wipe(data_, size_);
  const platform::TableMemory memory{data_, size_};
  if (!KeepTable(memory, asked_)) platform::UnmapTable(memory);
  data_ = nullptr;
  size_ = 0;
  asked_ = 0;
}

}  // namespace qel::wallet
