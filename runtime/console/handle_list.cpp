#include "runtime/console/handle_list.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "runtime/values/allocation.h"

namespace stl2wrl {
namespace {

constexpr uint32_t first_block_records = 8;  // lists hold a handful of records; blocks double
constexpr int32_t first_table_entries = 16;
constexpr uint32_t tag_bytes = 4;
constexpr uint32_t record_alignment = 8;  // records may hold pointers

uint32_t stride_for(uint32_t record_size) {
  const uint32_t bytes = record_size + tag_bytes;
  return (bytes + record_alignment - 1) / record_alignment * record_alignment;
}

}  // namespace

HandleList::HandleList(uint32_t record_size, Locks locks, AlertSink& errors)
    : record_size_(record_size), stride_(stride_for(record_size)), locks_(locks), errors_(errors) {
  assert(record_size % tag_bytes == 0);
}

HandleList::~HandleList() {
  for (char* block : blocks_) rt_free(block);
  for (char** table : retired_tables_) rt_free(table);
  rt_free(table_.load());
  rt_free(free_stack_);
}

std::unique_lock<std::mutex> HandleList::lock(std::mutex& m) const {
  std::unique_lock<std::mutex> guard(m, std::defer_lock);
  if (locks_ == Locks::add_and_free) guard.lock();
  return guard;
}

std::atomic_ref<uint32_t> HandleList::tag_of(char* record) const {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(record + record_size_));
}

int32_t HandleList::list_add() {
  auto add_guard = lock(add_lock_);
  {
    auto free_guard = lock(free_lock_);
    if (free_count_ > 0) {
      const int32_t handle = free_stack_[--free_count_];
      char* record = table_.load()[handle];
      std::memset(record, 0, record_size_);
      tag_of(record).store(static_cast<uint32_t>(handle));
      return handle;
    }
  }
  const int32_t handle = last_handle_.load() + 1;
  char* record = nullptr;
  if (grow_table(handle)) record = take_record_slot();
  if (record == nullptr) {
    add_guard.unlock();  // the box may stay up for long; other adders need not wait for it
    report_no_memory();
    return 0;
  }
  table_.load()[handle] = record;
  tag_of(record).store(static_cast<uint32_t>(handle));
  last_handle_.store(handle);  // publishes the entry to list_get
  return handle;
}

int32_t HandleList::list_remove(int32_t handle) {
  auto free_guard = lock(free_lock_);
  if (handle < 1 || handle > last_handle_.load()) return 0;
  char* record = table_.load()[handle];
  if (tag_of(record).load() == 0) return 0;
  // A handle that finds no room on the stack is still freed, only never reused.
  push_free(handle);
  tag_of(record).store(0);
  return -1;
}

void* HandleList::list_get(int32_t handle) const {
  if (handle < 1 || handle > last_handle_.load()) return nullptr;
  char* record = table_.load()[handle];
  return tag_of(record).load() != 0 ? record : nullptr;
}

// The next unused record of the newest block, starting a block twice the size
// of the last one when it is full; nullptr when memory runs out.
char* HandleList::take_record_slot() {
  if (block_used_ == block_records_) {
    const uint32_t records = block_records_ == 0 ? first_block_records : block_records_ * 2;
    auto* block = static_cast<char*>(rt_alloc_zeroed(std::size_t{records} * stride_));
    if (block == nullptr) return nullptr;
    blocks_.push_back(block);
    block_ = block;
    block_records_ = records;
    block_used_ = 0;
  }
  return block_ + std::size_t{block_used_++} * stride_;
}

// Makes the table hold an entry for `needed`; the old table stays readable.
bool HandleList::grow_table(int32_t needed) {
  if (needed < table_capacity_) return true;
  const int32_t entries = std::max(first_table_entries, table_capacity_ * 2);
  auto* grown = static_cast<char**>(rt_alloc_zeroed(sizeof(char*) * entries));
  if (grown == nullptr) return false;
  char** old = table_.load();
  if (old != nullptr) {
    std::copy(old, old + table_capacity_, grown);
    retired_tables_.push_back(old);
  }
  table_.store(grown);
  table_capacity_ = entries;
  return true;
}

bool HandleList::push_free(int32_t handle) {
  if (free_count_ == free_capacity_) {
    const int32_t capacity = std::max(first_table_entries, free_capacity_ * 2);
    auto* grown = static_cast<int32_t*>(rt_realloc(free_stack_, sizeof(int32_t) * capacity));
    if (grown == nullptr) return false;
    free_stack_ = grown;
    free_capacity_ = capacity;
  }
  free_stack_[free_count_++] = handle;
  return true;
}

void HandleList::report_no_memory() {
  errors_.alert_text("list_add: failed to allocate new buffer, structure size:");
  errors_.alert_number(static_cast<int32_t>(record_size_ + tag_bytes));
}

}  // namespace stl2wrl
