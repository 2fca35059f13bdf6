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

// Pages are asked for 2 MiB (one huge page) at a time; the mix writes that much in about 2 ms.
constexpr std::size_t kSupplyChunk = std::size_t{2} << 20;
// Below this a thread costs more than the pages it would supply.
constexpr std::size_t kSupplyOnHelperFrom = std::size_t{8} << 20;
constexpr std::size_t kFailed = SIZE_MAX;

}  // namespace

// The helper supplies chunks from the start, in the order the mix writes them. The mix writes
// faster than some systems supply pages (a virtual machine whose host must first find memory for
// them); rather than wait, the mix then supplies chunks itself from the far end, and the two meet.
struct ScryptTable::Supply {
  explicit Supply(platform::TableMemory table) : table(table), back(table.size) {}

  const platform::TableMemory table;
  // Bytes from the start whose pages are there; kFailed once the system refused some. Read
  // without the lock on the mix's fast path; changed under it, so a waiter cannot miss a change
  // (the C++ library's atomic wait loses wake-ups on some systems).
  std::atomic<std::size_t> supplied{0};
  std::mutex lock;
  std::condition_variable changed;
  std::size_t front = 0;        // the helper has taken every chunk below this
  std::size_t front_done = 0;   // and supplied every chunk below this
  std::size_t back;             // the mix has taken every chunk from here to the end (and
                                // supplied it before it next reads `supplied`)
  bool failed = false;
  std::jthread helper;

  // Under the lock: what the mix may now rely on, published for its fast path.
  void PublishLocked() {
    const std::size_t value = failed ? kFailed : front_done >= back ? table.size : front_done;
    supplied.store(value, std::memory_order_release);
    changed.notify_all();
  }

  // Supplies one chunk taken by either side; false (and the outcome published) when the system
  // cannot, whether for lack of memory or because only the writes can bring the pages in.
  bool SupplyChunk(std::size_t at, std::size_t n) {
    const platform::PageSupply done = platform::SupplyTablePages(table.data + at, n);
    if (done == platform::PageSupply::Done) return true;
    std::lock_guard hold(lock);
    if (done == platform::PageSupply::NotSupported) {
      front_done = back = 0;  // every page counts as there: the writes bring them in
    } else {
      failed = true;
    }
    PublishLocked();
    return false;
  }

  void RunHelper(std::stop_token stop) {
    while (!stop.stop_requested()) {
      std::size_t at = 0, n = 0;
      {
        std::lock_guard hold(lock);
        if (failed || front >= back) return;
        at = front;
        n = std::min(kSupplyChunk, back - at);
        front += n;
      }
      if (!SupplyChunk(at, n)) return;
      std::lock_guard hold(lock);
      front_done = std::max(front_done, at + n);
      PublishLocked();
    }
  }

  // The mix's side, while the pages below `end` are not all there: takes the last chunk nobody
  // has, or, when none is left, waits until the helper has supplied them (or the system refused).
  void HelpOrWait(std::size_t end) {
    std::unique_lock hold(lock);
    if (!failed && front < back) {
      const std::size_t until = back;
      const std::size_t at = std::max(front, (until - 1) / kSupplyChunk * kSupplyChunk);
      back = at;  // taken: the helper stops short of it
      hold.unlock();
      if (!SupplyChunk(at, until - at)) return;
      hold.lock();
      PublishLocked();
      return;
    }
    changed.wait(hold, [&] {
      const std::size_t have = supplied.load(std::memory_order_relaxed);
      return have == kFailed || have >= end;
    });
  }
};

namespace {

// A table whose pages are being supplied before the derivation that will use it has started.
struct Prepared {
  std::mutex lock;
  std::unique_ptr<ScryptTable::Supply> supply;
  std::size_t asked = 0;
};

// Lives as long as the process: a table prepared and never used goes with it, unwaited for.
Prepared& prepared() {
  static Prepared* const p = new Prepared;
  return *p;
}

std::unique_ptr<ScryptTable::Supply> StartSupply(platform::TableMemory table) {
  auto supply = std::make_unique<ScryptTable::Supply>(table);
  supply->helper = std::jthread([s = supply.get()](std::stop_token stop) { s->RunHelper(stop); });
  return supply;
}

void Discard(std::unique_ptr<ScryptTable::Supply> supply) {
  if (supply == nullptr) return;
  const platform::TableMemory table = supply->table;
  supply.reset();  // the helper stops after its current chunk; nothing was written yet
  platform::UnmapTable(table);
}

}  // namespace

void ScryptTable::Prepare(std::size_t bytes) {
  if (bytes < kSupplyOnHelperFrom || HasKeptTable()) return;
  Prepared& p = prepared();
  std::unique_ptr<Supply> old;
  {
    std::lock_guard hold(p.lock);
    if (p.supply != nullptr && p.asked == bytes) return;
    old = std::move(p.supply);
  }
  Discard(std::move(old));
  auto mapped = platform::MapTable(bytes);
  if (!mapped) return;  // the derivation will say so itself
  auto supply = StartSupply(*mapped);
  {
    std::lock_guard hold(p.lock);
    if (p.supply == nullptr) {
      p.supply = std::move(supply);
      p.asked = bytes;
    }
  }
  Discard(std::move(supply));  // still here only when another was prepared meanwhile
}

bool ScryptTable::HasPreparedTable() {
  Prepared& p = prepared();
  std::lock_guard hold(p.lock);
  return p.supply != nullptr;
}

util::Result<ScryptTable> ScryptTable::Allocate(std::size_t bytes) {
  {
    Prepared& p = prepared();
    std::unique_lock hold(p.lock);
    std::unique_ptr<Supply> ready = std::move(p.supply);
    const bool fits = p.asked == bytes;
    hold.unlock();
    if (ready != nullptr && fits) {
      const platform::TableMemory table = ready->table;
      return ScryptTable(table, bytes, std::move(ready));
    }
    Discard(std::move(ready));
  }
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
  return ScryptTable(*table, bytes, StartSupply(*table));
}

ScryptTable::ScryptTable(platform::TableMemory memory, std::size_t asked, std::unique_ptr<Supply> supply)
    : data_(memory.data), size_(memory.size), asked_(asked), supply_(std::move(supply)) {}

bool ScryptTable::Ready(std::size_t end) {
  if (supply_ == nullptr) return true;
  for (;;) {
    const std::size_t have = supply_->supplied.load(std::memory_order_acquire);
    if (have == kFailed) return false;
    if (have >= end) return true;
    supply_->HelpOrWait(end);
  }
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
