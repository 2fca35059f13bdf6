#include "wallet/scrypt_table.h"

#include <utility>

#include "platform/memory.h"
#include "util/secret.h"

namespace qel::wallet {

util::Result<ScryptTable> ScryptTable::Allocate(std::size_t bytes) {
  auto memory = platform::MapTable(bytes);
  if (!memory) return util::fail(memory.error());
  return ScryptTable(memory->data, memory->size);
}

ScryptTable::ScryptTable(ScryptTable&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ScryptTable& ScryptTable::operator=(ScryptTable&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

ScryptTable::~ScryptTable() { Release(); }

void ScryptTable::Release() {
  if (data_ == nullptr) return;
  util::Wipe(data_, size_);
  platform::UnmapTable({data_, size_});
  data_ = nullptr;
  size_ = 0;
}

}  // namespace qel::wallet
