#include "runtime/files/file_table.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace stl2wrl {

FileTable::~FileTable() {
  for (int32_t i = 0; i < slot_count_; ++i) {
    slots_[i]->~FileSlot();  // closes whatever is still open
    rt_free(slots_[i]);
  }
  rt_free(slots_);
  rt_free(map_);
  rt_free(free_);
}

// A number outside the map: below 1, or not yet covered.
int32_t FileTable::lookup_uncovered(int32_t number) {
  if (number < 1) return -2;
  cover_number(number);  // without room it simply stays uncovered: still not open
  return 0;
}

int32_t FileTable::lowest_free_number() const {
  for (int32_t number = 1; number <= highest_; ++number) {
    if (map_[number] == -1) return number;
  }
  return highest_ + 1;
}

const FileSlot* FileTable::slot(int32_t index) const {
  return index >= 0 && index < slot_count_ ? slots_[index] : nullptr;
}

bool FileTable::cover_number(int32_t number) {
  if (number <= highest_) return true;
  if (number > kHighestFileNumber) return false;
  auto* grown =
      static_cast<int32_t*>(rt_realloc(map_, (std::size_t(number) + 1) * sizeof(int32_t)));
  if (grown == nullptr) return false;
  std::fill(grown + highest_ + 1, grown + number + 1, -1);
  map_ = grown;
  highest_ = number;
  return true;
}

// A released slot, or a new one placed on the free stack. The stack always
// has room for every slot, so releasing never fails.
bool FileTable::reserve_slot() {
  if (free_count_ > 0) return true;
  const std::size_t count = std::size_t(slot_count_) + 1;
  if (free_capacity_ < slot_count_ + 1) {
    auto* stack = static_cast<int32_t*>(rt_realloc(free_, count * sizeof(int32_t)));
    if (stack == nullptr) return false;
    free_ = stack;
    free_capacity_ = slot_count_ + 1;
  }
  auto* grown = static_cast<FileSlot**>(rt_realloc(slots_, count * sizeof(FileSlot*)));
  if (grown == nullptr) return false;
  slots_ = grown;
  void* room = rt_alloc(sizeof(FileSlot));
  if (room == nullptr) return false;
  slots_[slot_count_] = new (room) FileSlot();
  free_[free_count_++] = slot_count_++;
  return true;
}

int32_t FileTable::take_slot() {
  if (!reserve_slot()) return -1;
  const int32_t index = free_[--free_count_];
  FileSlot& slot = *slots_[index];
  slot = FileSlot{};
  slot.serial = next_serial_++;
  return index;
}

void FileTable::release_slot(int32_t index) {
  FileSlot& slot = *slots_[index];
  slot.open = false;
  if (slot.number != 0) map_[slot.number] = -1;
  slot.number = 0;
  free_[free_count_++] = index;
}

void FileTable::bind(int32_t number, int32_t index) {
  map_[number] = index;
  slots_[index]->number = number;
}

}  // namespace stl2wrl
