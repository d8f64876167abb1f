#pragma once
// The FileTable: which slot each file number is bound to, and the slots
// themselves, recycled through a free stack. It knows nothing of the system;
// the raw layer (raw_files.h) opens and closes what the slots hold.

#include <cassert>
#include <cstdint>

#include "runtime/files/file_slot.h"

namespace stl2wrl {

class FileTable {
 public:
  FileTable() = default;
  ~FileTable();  // closes whatever is still open
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // -2 below 1, 1 when open, else 0 (growing the map to cover the number).
  // Every transfer asks, so a covered number is answered inline.
  int32_t lookup_number(int32_t number) {
    if (number >= 1 && number <= highest_) return map_[number] != -1 ? 1 : 0;
    return lookup_uncovered(number);
  }
  int32_t lowest_free_number() const;
  // The bound slot, -1 when not open.
  int32_t slot_of(int32_t number) const {
    return number >= 1 && number <= highest_ ? map_[number] : -1;
  }
  int32_t highest_number() const { return highest_; }
  const FileSlot* slot(int32_t index) const;  // nullptr when never created
  // nullptr unless open.
  FileSlot* open_slot(int32_t index) {
    if (index < 0 || index >= slot_count_ || !slots_[index]->open) return nullptr;
    return slots_[index];
  }

  // Grows the map so that `number` has an entry; false when the number is
  // beyond the bound or there is no memory.
  bool cover_number(int32_t number);
  // Makes sure take_slot needs no memory; false when there is none.
  bool reserve_slot();
  // A fresh slot with the next serial, or -1 without memory. It is neither
  // open nor bound until the raw layer and bind say so.
  int32_t take_slot();
  // A slot that has been taken, open or not; the index must be valid.
  FileSlot& at(int32_t index) {
    assert(index >= 0 && index < slot_count_);
    return *slots_[index];
  }
  // Clears the open flag, unbinds the number and returns the slot to the
  // free stack; what the slot holds is the caller's to drop.
  void release_slot(int32_t index);
  // Binds a covered number to an open slot.
  void bind(int32_t number, int32_t index);

  // Numbers above this are refused: the map costs 4 bytes for every number up
  // to the largest used, and a stray huge number must not cost gigabytes.
  static constexpr int32_t kHighestFileNumber = 1 << 20;

 private:
  int32_t lookup_uncovered(int32_t number);

  int32_t* map_ = nullptr;  // slot per number, -1 when not open; entry 0 unused
  int32_t highest_ = 0;
  FileSlot** slots_ = nullptr;  // every slot ever made
  int32_t slot_count_ = 0;
  int32_t* free_ = nullptr;  // released slots, reused first
  int32_t free_count_ = 0;
  int32_t free_capacity_ = 0;
  uint64_t next_serial_ = 1;
};

}  // namespace stl2wrl
