#include "runtime/console/page_table.h"

#include <new>

#include "runtime/values/allocation.h"
#include "runtime/values/error_numbers.h"

namespace stl2wrl {
PageTable::PageTable(ErrorSink& errors) : errors_(errors) {
  if (!add_stretch()) errors_.raise_error(kNoMemoryForPageTable);
}

PageTable::~PageTable() {
  for (int32_t i = 0; i < stretch_count_; ++i) rt_free(stretches_[i]);
  rt_free(stretches_);
  rt_free(free_stack_);
}

// Appends one stretch; the directory grows first so that a failure leaves the
// table as it was. Records are built and cleared as they are handed out, and
// none is read before, so the stretch need not be zeroed.
bool PageTable::add_stretch() {
  void* directory = rt_realloc(stretches_, sizeof(TextPage*) * (stretch_count_ + 1));
  if (directory == nullptr) return false;
  stretches_ = static_cast<TextPage**>(directory);
  void* stretch = rt_alloc(sizeof(TextPage) * kStretch);
  if (stretch == nullptr) return false;
  stretches_[stretch_count_++] = static_cast<TextPage*>(stretch);
  return true;
}

int32_t PageTable::take_record() {
  if (free_count_ > 0) return free_stack_[--free_count_];  // already cleared when freed
  // Numbers 2 to 4095 fit the first stretch; 4096 is the first to need another.
  if (next_unused_ >= stretch_count_ * kStretch && !add_stretch()) {
    errors_.raise_error(kNoMemoryForPageTable);
    return 0;
  }
  int32_t number = next_unused_;
  TextPage* slot = stretches_[number / kStretch] + number % kStretch;
  clear_page(*new (slot) TextPage);  // records come into being on first use
  ++next_unused_;
  return number;
}

void PageTable::free_record(int32_t number) {
  TextPage* page = live_page(number);
  if (page == nullptr) return;  // freeing twice must not put a record on the stack twice
  clear_page(*page);
  if (!push_free(number)) errors_.raise_error(kNoMemoryForPageFreeStack);
}

bool PageTable::push_free(int32_t number) {
  if (free_count_ == free_capacity_) {
    int32_t capacity = free_capacity_ == 0 ? kStretch : free_capacity_ * 2;
    void* grown = rt_realloc(free_stack_, sizeof(int32_t) * capacity);
    if (grown == nullptr) return false;
    free_stack_ = static_cast<int32_t*>(grown);
    free_capacity_ = capacity;
  }
  free_stack_[free_count_++] = number;
  return true;
}

TextPage* PageTable::record(int32_t number) const {
  // Bounded by next_unused_, not by the allocated size: slots beyond it hold no constructed
  // TextPage yet.
  if (number < kReserved || number >= next_unused_) return nullptr;
  return stretches_[number / kStretch] + number % kStretch;
}

TextPage* PageTable::live_page(int32_t number) const {
  TextPage* page = record(number);
  return page != nullptr && page->text_mode ? page : nullptr;
}

}  // namespace stl2wrl
