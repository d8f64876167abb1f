#include "runtime/values/string_store.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "runtime/values/allocation.h"
#include "runtime/values/error_numbers.h"

namespace stl2wrl {
namespace {

// Descriptors are handed out from blocks of this many, so that a
// burst of temporaries costs one allocation per block, not one per string.
constexpr uint32_t kDescriptorBlockSize = 65'536;
// The free stack starts big enough for a whole block of released descriptors.
constexpr uint64_t kInitialFreeStackCapacity = 65'536;
// String lists (temporaries, heap, low area) start with this many usable
// slots; the array has one more.
constexpr uint32_t kInitialListCapacity = 65'535;
// The text heap starts at 1 MB and grows on demand.
constexpr std::size_t kInitialHeapSize = 1'048'576;
// Every new ordinary string can grow in place by this much; compaction leaves
// gaps of this size alone because moving a string for them frees little.
constexpr std::size_t kSpareBytes = 32;
// The first 256 bytes of the low string area are reserved.
constexpr uint32_t kLowTextStart = 256;
// The top 8 bytes of the low string area hold a zeroed reserved record.
constexpr uint32_t kInitialLocatorLimit = 65'528;
// A locator is a 16-bit length and a 16-bit text offset.
constexpr uint32_t kLocatorSize = 4;

// The marker of a free slot in the string lists: all bits set.
RtString* free_marker() {
  return reinterpret_cast<RtString*>(~std::uintptr_t{0});
}

// Raises a fatal error; such a raise ends the process and does not return.
[[noreturn]] void raise_fatal(ErrorSink& errors, int32_t number) {
  errors.raise_error(number);
  std::abort();  // never carry on with a store that could not grow
}

// memmove that accepts an empty run with no address (a null literal).
void move_bytes(char* to, const char* from, std::size_t count) {
  if (count != 0) std::memmove(to, from, count);
}

std::size_t offset_in(const char* start, const RtString* s) {
  return static_cast<std::size_t>(s->text - start);
}

// The part of a string that a derived-string operation keeps.
struct Extent {
  int32_t offset;
  int32_t length;
};

int32_t clamp_to_length(int64_t n, int32_t length) {
  return static_cast<int32_t>(std::clamp<int64_t>(n, 0, length));
}

// ---------------------------------------------------------------------------

struct DescriptorBlock {
  DescriptorBlock* previous;  // blocks are chained only to free them at the end
  RtString descriptors[kDescriptorBlockSize];
};

// Descriptors come from blocks that are never returned; released ones are
// recycled through a stack, most recently freed first.
class DescriptorPool {
 public:
  explicit DescriptorPool(ErrorSink& errors) : errors_(errors) {
    add_block();
    free_ = static_cast<RtString**>(rt_alloc(kInitialFreeStackCapacity * sizeof(RtString*)));
    if (free_ == nullptr) {
      free_blocks();  // the destructor does not run for a pool never built
      raise_fatal(errors_, kStringFreeStackFull);
    }
    free_capacity_ = kInitialFreeStackCapacity;
  }
  ~DescriptorPool() {
    free_blocks();
    rt_free(free_);
  }
  DescriptorPool(const DescriptorPool&) = delete;
  DescriptorPool& operator=(const DescriptorPool&) = delete;

  // A zero-filled descriptor.
  RtString* take() {
    RtString* d;
    if (free_count_ != 0) {
      d = free_[--free_count_];
    } else {
      if (next_unused_ == kDescriptorBlockSize) add_block();
      d = &block_->descriptors[next_unused_++];
    }
    *d = RtString{};
    return d;
  }

  void give_back(RtString* d) {
    if (free_count_ == free_capacity_) grow_free_stack();
    free_[free_count_++] = d;
  }

  uint64_t free_count() const { return free_count_; }
  uint64_t free_capacity() const { return free_capacity_; }
  uint32_t block_count() const { return block_count_; }

 private:
  // A block that cannot be allocated is as fatal as a free stack that cannot
  // grow: both leave no descriptor to hand out, so both raise 508.
  void add_block() {
    // Each descriptor is cleared when taken: a block need not be zeroed.
    auto* block = static_cast<DescriptorBlock*>(rt_alloc(sizeof(DescriptorBlock)));
    if (block == nullptr) raise_fatal(errors_, kStringFreeStackFull);
    block->previous = block_;
    block_ = block;
    next_unused_ = 0;
    ++block_count_;
  }

  void free_blocks() {
    while (block_ != nullptr) {
      DescriptorBlock* previous = block_->previous;
      rt_free(block_);
      block_ = previous;
    }
  }

  void grow_free_stack() {
    const uint64_t capacity = free_capacity_ * 2;
    void* grown = rt_realloc(free_, capacity * sizeof(RtString*));
    if (grown == nullptr) raise_fatal(errors_, kStringFreeStackFull);
    free_ = static_cast<RtString**>(grown);
    free_capacity_ = capacity;
  }

  ErrorSink& errors_;
  DescriptorBlock* block_ = nullptr;
  uint32_t next_unused_ = 0;  // in block_
  uint32_t block_count_ = 0;
  RtString** free_ = nullptr;
  uint64_t free_count_ = 0;
  uint64_t free_capacity_ = 0;
};

// ---------------------------------------------------------------------------

// The temporaries of the running statements, newest on top. Slot 0 is a
// sentinel that stops the descent past free slots.
class TempStringList {
 public:
  explicit TempStringList(ErrorSink& errors) : errors_(errors) {
    slots_ = static_cast<RtString**>(rt_alloc((kInitialListCapacity + 1) * sizeof(RtString*)));
    if (slots_ == nullptr) raise_fatal(errors_, kTemporaryListFull);
    capacity_ = kInitialListCapacity;
    slots_[0] = nullptr;
  }
  ~TempStringList() { rt_free(slots_); }
  TempStringList(const TempStringList&) = delete;
  TempStringList& operator=(const TempStringList&) = delete;

  void add(RtString* s) {
    if (count_ > capacity_) grow();
    slots_[count_] = s;
    s->temp_index = static_cast<int32_t>(count_);
    ++count_;
    s->temporary = true;
  }

  void remove(RtString* s) {
    slots_[s->temp_index] = free_marker();
    s->temp_index = 0;
    s->temporary = false;
    while (slots_[count_ - 1] == free_marker()) --count_;
  }

  // Lowers the count by one and gives what the slot held: a string or the
  // free marker.
  RtString* pop_slot() { return slots_[--count_]; }

  uint32_t count() const { return count_; }
  const uint32_t* count_word() const { return &count_; }
  uint32_t capacity() const { return capacity_; }

 private:
  void grow() {
    const uint32_t capacity = capacity_ * 2;
    void* grown = rt_realloc(slots_, (static_cast<std::size_t>(capacity) + 1) * sizeof(RtString*));
    if (grown == nullptr) raise_fatal(errors_, kTemporaryListFull);
    slots_ = static_cast<RtString**>(grown);
    capacity_ = capacity;
  }

  ErrorSink& errors_;
  RtString** slots_ = nullptr;
  uint32_t count_ = 1;
  uint32_t capacity_ = 0;
};

// ---------------------------------------------------------------------------

// The strings of one area in placement order, which is also the order of
// their texts; dead entries hold the free marker until the list must grow.
class StringList {
 public:
  StringList(ErrorSink& errors, int32_t full_error) : errors_(errors), full_error_(full_error) {
    slots_ = static_cast<RtString**>(rt_alloc((kInitialListCapacity + 1) * sizeof(RtString*)));
    if (slots_ == nullptr) raise_fatal(errors_, full_error_);
    capacity_ = kInitialListCapacity;
  }
  ~StringList() { rt_free(slots_); }
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;

  void append(RtString* s) {
    if (count_ > capacity_) grow();
    slots_[count_] = s;
    s->list_index = static_cast<int32_t>(count_);
    ++count_;
  }

  void kill(const RtString* s) { slots_[s->list_index] = free_marker(); }

  // `to` takes the slot of `from`.
  void take_slot(RtString* to, const RtString* from) {
    slots_[from->list_index] = to;
    to->list_index = from->list_index;
  }

  bool is_last(const RtString* s) const {
    return static_cast<uint32_t>(s->list_index) + 1 == count_;
  }

  // The first live entry after `s`, passing over `skip`; nullptr if none.
  RtString* next_live_after(const RtString* s, const RtString* skip) const {
    for (uint32_t i = static_cast<uint32_t>(s->list_index) + 1; i < count_; ++i) {
      if (slots_[i] != free_marker() && slots_[i] != skip) return slots_[i];
    }
    return nullptr;
  }

  void cut_after(const RtString* s) { count_ = static_cast<uint32_t>(s->list_index) + 1; }
  void drop_last() { --count_; }

  void drop_trailing_dead() {
    while (count_ != 0 && slots_[count_ - 1] == free_marker()) --count_;
  }

  // The last entry; nullptr for an empty list. Live after drop_trailing_dead.
  RtString* last() const { return count_ == 0 ? nullptr : slots_[count_ - 1]; }

  // Calls f for every live entry in order.
  template <typename F>
  void for_each_live(F f) const {
    for (uint32_t i = 0; i < count_; ++i) {
      if (slots_[i] != free_marker()) f(slots_[i]);
    }
  }

  uint32_t count() const { return count_; }
  const uint32_t* count_word() const { return &count_; }
  uint32_t capacity() const { return capacity_; }

 private:
  // Squeezes the dead entries out first: a list that is mostly dead need not
  // grow at all.
  void grow() {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count_; ++i) {
      if (slots_[i] == free_marker()) continue;
      slots_[kept] = slots_[i];
      slots_[kept]->list_index = static_cast<int32_t>(kept);
      ++kept;
    }
    count_ = kept;
    if (kept < capacity_ / 2) return;
    const uint32_t capacity = capacity_ * 2;
    void* grown = rt_realloc(slots_, (static_cast<std::size_t>(capacity) + 1) * sizeof(RtString*));
    if (grown == nullptr) raise_fatal(errors_, full_error_);
    slots_ = static_cast<RtString**>(grown);
    capacity_ = capacity;
  }

  ErrorSink& errors_;
  int32_t full_error_;
  RtString** slots_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

// ---------------------------------------------------------------------------

// A place where string text lives and grows: the text heap or the low area.
class StringArea {
 public:
  StringArea(ErrorSink& errors, int32_t list_full_error) : list_(errors, list_full_error) {}
  virtual ~StringArea() = default;
  StringArea(const StringArea&) = delete;
  StringArea& operator=(const StringArea&) = delete;

  StringList& list() { return list_; }
  const StringList& list() const { return list_; }
  char* start() const { return start_; }
  std::size_t used() const { return used_; }
  void set_used(std::size_t used) { used_ = used; }
  // Offset that no text may pass.
  virtual std::size_t end() const = 0;
  // Makes room for `need` more bytes after `used`, or fails fatally.
  virtual void compact(std::size_t need) = 0;

 protected:
  StringList list_;
  char* start_ = nullptr;
  std::size_t used_ = 0;
};

// Ordinary strings: one block, bump-allocated, reclaimed by compaction.
class TextHeap final : public StringArea {
 public:
  explicit TextHeap(ErrorSink& errors) : StringArea(errors, kHeapStringListFull), errors_(errors) {
    start_ = static_cast<char*>(rt_alloc(kInitialHeapSize));
    if (start_ == nullptr) raise_fatal(errors_, kTextHeapFull);
    size_ = kInitialHeapSize;
  }
  ~TextHeap() override { rt_free(start_); }

  std::size_t end() const override { return size_; }
  std::size_t size() const { return size_; }

  // Slides live strings down over gaps wider than the spare bytes, then grows
  // the block when what is left is not comfortably more than `need`.
  void compact(std::size_t need) override {
    std::size_t cursor = 0;
    bool any_live = false;
    list_.for_each_live([&](RtString* s) {
      if (offset_in(start_, s) > cursor + kSpareBytes) {
        move_bytes(start_ + cursor, s->text, static_cast<std::size_t>(s->length));
        s->text = start_ + cursor;
      }
      cursor = offset_in(start_, s) + static_cast<std::size_t>(s->length);
      any_live = true;
    });
    if (any_live) used_ = cursor;
    if (need + 2 * used_ + kSpareBytes < size_) return;
    grow(need + 2 * size_);
  }

  // Gives back a released string's place: `used` follows the last live
  // string and keeps its spare bytes.
  void forget(const RtString* s) {
    list_.kill(s);
    list_.drop_trailing_dead();
    const RtString* last = list_.last();
    if (last == nullptr) {
      used_ = 0;
      return;
    }
    const std::size_t end_of_last =
        offset_in(start_, last) + static_cast<std::size_t>(last->length);
    used_ = std::min(end_of_last + kSpareBytes, size_);
  }

 private:
  void grow(std::size_t size) {
    const auto old_start = reinterpret_cast<std::uintptr_t>(start_);
    void* grown = rt_realloc(start_, size);
    if (grown == nullptr) raise_fatal(errors_, kTextHeapFull);
    start_ = static_cast<char*>(grown);
    size_ = size;
    list_.for_each_live([&](RtString* s) {
      s->text = start_ + (reinterpret_cast<std::uintptr_t>(s->text) - old_start);
    });
  }

  ErrorSink& errors_;
  std::size_t size_ = 0;
};

// Writes a string's locator: its length, then its text offset in the area.
void rewrite_locator(const RtString* s, const char* segment) {
  if (s->locator == nullptr) return;
  const auto length = static_cast<uint16_t>(s->length);
  const auto offset = static_cast<uint16_t>(s->text - segment);
  auto* bytes = reinterpret_cast<uint8_t*>(s->locator);
  bytes[0] = static_cast<uint8_t>(length);
  bytes[1] = static_cast<uint8_t>(length >> 8);
  bytes[2] = static_cast<uint8_t>(offset);
  bytes[3] = static_cast<uint8_t>(offset >> 8);
}

// The 64 KB segment of low memory: texts upward from offset 256 without spare
// bytes, locators downward from the top.
class LowStringArea final : public StringArea {
 public:
  LowStringArea(ErrorSink& errors, LowMemoryImage& low_memory)
      : StringArea(errors, kLowStringListFull), errors_(errors) {
    start_ = reinterpret_cast<char*>(low_memory.data() + LowMemoryImage::kLowStringAreaOffset);
    used_ = kLowTextStart;
  }

  std::size_t end() const override { return limit_; }

  // Packs the live strings from offset 256 without gaps.
  void compact(std::size_t need) override {
    std::size_t cursor = kLowTextStart;
    list_.for_each_live([&](RtString* s) {
      if (s->text != start_ + cursor) {
        move_bytes(start_ + cursor, s->text, static_cast<std::size_t>(s->length));
        s->text = start_ + cursor;
        rewrite_locator(s, start_);
      }
      cursor += static_cast<std::size_t>(s->length);
    });
    used_ = cursor;
    if (used_ + need > limit_) raise_fatal(errors_, kLowStringAreaFull);
  }

  void forget(const RtString* s) {
    const bool was_last = list_.is_last(s);
    list_.kill(s);
    if (was_last) list_.drop_last();
  }

  bool contains(const char* storage) const {
    const auto at = reinterpret_cast<std::uintptr_t>(storage);
    const auto first = reinterpret_cast<std::uintptr_t>(start_);
    return at >= first && at < first + LowMemoryImage::kLowStringAreaSize;
  }

  // Gives `s` the next locator below `limit`, or raises `error` when the
  // locators would run into the texts.
  void add_locator(RtString* s, int32_t error) {
    if (limit_ < used_ + kLocatorSize) raise_fatal(errors_, error);
    limit_ -= kLocatorSize;
    s->locator = reinterpret_cast<StringLocator*>(start_ + limit_);
    s->locator_offset = static_cast<uint16_t>(limit_);
    rewrite_locator(s, start_);
  }

  uint32_t limit() const { return static_cast<uint32_t>(limit_); }
  void set_limit(uint32_t limit) { limit_ = limit; }

 private:
  ErrorSink& errors_;
  std::size_t limit_ = kInitialLocatorLimit;
};

}  // namespace

// ---------------------------------------------------------------------------

struct StringStore::Impl {
  Impl(ErrorSink& sink, LowMemoryImage& low_memory)
      : errors(sink), descriptors(sink), temps(sink), heap(sink), low(sink, low_memory) {}

  ErrorSink& errors;
  DescriptorPool descriptors;
  TempStringList temps;
  TextHeap heap;
  LowStringArea low;
  RtString* shared_empty = nullptr;
  RtString* shared_space = nullptr;
  FieldBindingRelease field_binding_release = nullptr;

  StringArea& area_of(const RtString* s) {
    return s->in_low_area ? static_cast<StringArea&>(low) : heap;
  }

  static bool reusable(const RtString* s) {
    return s->temporary && !s->fixed_length && !s->read_only && !s->in_low_area;
  }

  RtString* new_string(int32_t length, bool temporary);
  RtString* new_low_string(int32_t length, bool temporary);
  RtString* assign(RtString* dest, RtString* src);
  RtString* hand_over(RtString* dest, RtString* src);
  void fill_fixed(RtString* dest, const RtString* src);
  void grow_into(StringArea& area, RtString* dest, const RtString* src);
  void grow_as_last(StringArea& area, RtString* dest, const RtString* src);
  void relocate(StringArea& area, RtString* dest, const RtString* src);
  void release(RtString* s);
  RtString* derive(RtString* s, Extent extent);
  RtString* convert_case(RtString* s, bool upper);
};

// Text goes after `used` with 32 spare bytes, so that the string can grow a
// little where it stands.
RtString* StringStore::Impl::new_string(int32_t length, bool temporary) {
  const auto n = static_cast<std::size_t>(std::max(length, 0));
  if (heap.used() + n + kSpareBytes > heap.size()) heap.compact(n + kSpareBytes);
  RtString* s = descriptors.take();
  s->length = static_cast<int32_t>(n);
  s->text = heap.start() + heap.used();
  heap.set_used(heap.used() + n + kSpareBytes);
  heap.list().append(s);
  if (temporary) temps.add(s);
  return s;
}

RtString* StringStore::Impl::new_low_string(int32_t length, bool temporary) {
  const auto n = static_cast<std::size_t>(std::max(length, 0));
  if (low.used() + n > low.end()) low.compact(n);
  RtString* s = descriptors.take();
  s->length = static_cast<int32_t>(n);
  s->text = low.start() + low.used();
  low.set_used(low.used() + n);
  s->in_low_area = true;
  low.list().append(s);
  if (temporary) {
    temps.add(s);
  } else {
    low.add_locator(s, kLocatorsHitStrings);
  }
  return s;
}

// The steps are tried in order: fixed-length, hand-over, fits, grows.
RtString* StringStore::Impl::assign(RtString* dest, RtString* src) {
  if (dest == src) return dest;
  assert(!dest->read_only && "a literal is never assigned to");
  if (dest->fixed_length) {
    fill_fixed(dest, src);
  } else if (src->temporary && !src->fixed_length && !src->read_only &&
             src->in_low_area == dest->in_low_area) {
    return hand_over(dest, src);
  } else if (src->length <= dest->length) {
    move_bytes(dest->text, src->text, static_cast<std::size_t>(src->length));
    dest->length = src->length;
  } else {
    grow_into(area_of(dest), dest, src);
  }
  if (src->temporary) release(src);
  rewrite_locator(dest, low.start());
  return dest;
}

// A fixed-length variable keeps its length: cut, or pad with spaces.
void StringStore::Impl::fill_fixed(RtString* dest, const RtString* src) {
  const int32_t copied = std::min(src->length, dest->length);
  move_bytes(dest->text, src->text, static_cast<std::size_t>(copied));
  std::memset(dest->text + copied, ' ', static_cast<std::size_t>(dest->length - copied));
}

// dest takes over src's text and list slot; no byte moves. dest's old text
// is left for compaction to reclaim.
RtString* StringStore::Impl::hand_over(RtString* dest, RtString* src) {
  StringList& list = area_of(dest).list();
  list.kill(dest);
  list.take_slot(dest, src);
  temps.remove(src);
  dest->text = src->text;
  dest->length = src->length;
  descriptors.give_back(src);
  rewrite_locator(dest, low.start());
  return dest;
}

// src is longer than dest: grow where dest stands when nothing live is in the
// way, else move dest to the end of the area.
void StringStore::Impl::grow_into(StringArea& area, RtString* dest, const RtString* src) {
  StringList& list = area.list();
  if (list.is_last(dest)) return grow_as_last(area, dest, src);
  // A temporary src is released after the copy, so it does not block dest.
  const RtString* next = list.next_live_after(dest, src->temporary ? src : nullptr);
  if (next == nullptr) {
    list.cut_after(dest);  // only dead entries follow dest
    return grow_as_last(area, dest, src);
  }
  const std::size_t new_end = offset_in(area.start(), dest) + static_cast<std::size_t>(src->length);
  if (new_end > offset_in(area.start(), next)) return relocate(area, dest, src);
  move_bytes(dest->text, src->text, static_cast<std::size_t>(src->length));
  dest->length = src->length;
}

// The last string may run up to the end of its area; it keeps no spare bytes.
void StringStore::Impl::grow_as_last(StringArea& area, RtString* dest, const RtString* src) {
  const std::size_t new_end = offset_in(area.start(), dest) + static_cast<std::size_t>(src->length);
  if (new_end > area.end()) return relocate(area, dest, src);
  move_bytes(dest->text, src->text, static_cast<std::size_t>(src->length));
  dest->length = src->length;
  area.set_used(new_end);
}

void StringStore::Impl::relocate(StringArea& area, RtString* dest, const RtString* src) {
  const auto n = static_cast<std::size_t>(src->length);
  area.list().kill(dest);
  if (area.used() + n > area.end()) area.compact(n);  // may move src's text too
  area.list().append(dest);
  dest->text = area.start() + area.used();
  area.set_used(area.used() + n);
  move_bytes(dest->text, src->text, n);
  dest->length = src->length;
}

void StringStore::Impl::release(RtString* s) {
  if (s->field_binding != nullptr) {
    if (field_binding_release != nullptr) field_binding_release(s);
    s->field_binding = nullptr;
  }
  if (s->temp_index != 0) temps.remove(s);
  if (!s->fixed_length && !s->read_only) {
    if (s->in_low_area) {
      low.forget(s);
    } else {
      heap.forget(s);
    }
  }
  descriptors.give_back(s);
}

// One rule for every derived string: all of s is s itself; a reusable
// temporary is cut in place; anything else is copied into a new temporary.
RtString* StringStore::Impl::derive(RtString* s, Extent extent) {
  if (extent.offset == 0 && extent.length == s->length) return s;
  if (reusable(s)) {
    s->text += extent.offset;
    s->length = extent.length;
    return s;
  }
  RtString* result = new_string(extent.length, true);
  // Read s's text only now: making the result may have moved it.
  move_bytes(result->text, s->text + extent.offset, static_cast<std::size_t>(extent.length));
  if (s->temporary) release(s);
  return result;
}

RtString* StringStore::Impl::convert_case(RtString* s, bool upper) {
  if (s->length == 0) return s;
  RtString* result = s;
  if (!reusable(s)) {
    result = new_string(s->length, true);
    move_bytes(result->text, s->text, static_cast<std::size_t>(s->length));
  }
  for (int32_t i = 0; i < result->length; ++i) {
    const auto byte = static_cast<unsigned char>(result->text[i]);
    if (upper && byte >= 'a' && byte <= 'z') result->text[i] = static_cast<char>(byte & ~0x20);
    if (!upper && byte >= 'A' && byte <= 'Z') result->text[i] = static_cast<char>(byte | 0x20);
  }
  if (result != s && s->temporary) release(s);
  return result;
}

// ---------------------------------------------------------------------------

StringStore::StringStore(ErrorSink& errors, LowMemoryImage& low_memory)
    : impl_(std::make_unique<Impl>(errors, low_memory)), temp_count_(impl_->temps.count_word()) {
  impl_->shared_empty = impl_->new_low_string(0, false);
  impl_->shared_space = impl_->new_low_string(1, false);
  impl_->shared_space->text[0] = ' ';
}

StringStore::~StringStore() = default;

RtString* StringStore::new_string(int32_t length, bool temporary) {
  return impl_->new_string(length, temporary);
}

// The literal's bytes are borrowed, never copied.
RtString* StringStore::literal_string(const char* bytes, int32_t length) {
  RtString* s = impl_->descriptors.take();
  s->text = const_cast<char*>(bytes);  // read_only: never written through
  s->length = std::max(length, 0);
  impl_->temps.add(s);
  s->read_only = true;
  return s;
}

RtString* StringStore::literal_cstring(const char* text) {
  if (text == nullptr) return literal_string("", 0);
  return literal_string(text, static_cast<int32_t>(std::strlen(text)));
}

RtString* StringStore::assign_string(RtString* dest, RtString* src) {
  return impl_->assign(dest, src);
}

// An empty operand gives the other one back as it is, temporary or not.
RtString* StringStore::concat_strings(RtString* a, RtString* b) {
  if (b->length == 0) return a;
  if (a->length == 0) return b;
  RtString* result = impl_->new_string(a->length + b->length, true);
  move_bytes(result->text, a->text, static_cast<std::size_t>(a->length));
  move_bytes(result->text + a->length, b->text, static_cast<std::size_t>(b->length));
  if (a->temporary) impl_->release(a);
  if (b != a && b->temporary) impl_->release(b);
  return result;
}

void StringStore::release_string(RtString* s) {
  impl_->release(s);
}

void StringStore::release_temporaries(uint32_t mark) {
  TempStringList& temps = impl_->temps;
  mark = std::max(mark, 1u);  // slot 0 is the sentinel, never a temporary
  while (temps.count() > mark) {
    RtString* s = temps.pop_slot();
    if (s != free_marker()) impl_->release(s);
  }
}

uint32_t StringStore::temporaries_mark() const {
  return impl_->temps.count();
}

int32_t StringStore::strings_equal(const RtString* a, const RtString* b) const {
  if (a->length != b->length) return kFalse;
  if (a->length == 0) return kTrue;
  return std::memcmp(a->text, b->text, static_cast<std::size_t>(a->length)) == 0 ? kTrue : kFalse;
}

int32_t StringStore::strings_differ(const RtString* a, const RtString* b) const {
  return strings_equal(a, b) == kTrue ? kFalse : kTrue;
}

RtString* StringStore::upper_case(RtString* s) {
  return impl_->convert_case(s, true);
}
RtString* StringStore::lower_case(RtString* s) {
  return impl_->convert_case(s, false);
}

RtString* StringStore::left_part(RtString* s, int32_t n) {
  return impl_->derive(s, {0, clamp_to_length(n, s->length)});
}

RtString* StringStore::right_part(RtString* s, int32_t n) {
  const int32_t kept = clamp_to_length(n, s->length);
  return impl_->derive(s, {s->length - kept, kept});
}

// An empty result keeps its place inside s (never past its end), so that an
// in-place cut never points outside the text it came from.
RtString* StringStore::mid_part(RtString* s, int32_t start, int32_t count, bool has_count) {
  int64_t first = start;
  int64_t taken = has_count ? count : int64_t{s->length};
  if (first < 1) {
    if (has_count) taken += first - 1;
    first = 1;
  }
  if (taken < 1 || first > s->length) {
    return impl_->derive(s, {clamp_to_length(first - 1, s->length), 0});
  }
  if (first + taken > s->length) taken = s->length - first + 1;
  return impl_->derive(s, {static_cast<int32_t>(first - 1), static_cast<int32_t>(taken)});
}

RtString* StringStore::trim_left(RtString* s) {
  int32_t skipped = 0;
  while (skipped < s->length && s->text[skipped] == ' ') ++skipped;
  return impl_->derive(s, {skipped, s->length - skipped});
}

RtString* StringStore::trim_right(RtString* s) {
  int32_t kept = s->length;
  while (kept > 0 && s->text[kept - 1] == ' ') --kept;
  return impl_->derive(s, {0, kept});
}

RtString* StringStore::char_from_code(int32_t code) {
  if (code < 0 || code > 255) {
    impl_->errors.raise_error(kIllegalFunctionCall);
    return impl_->new_string(0, true);
  }
  RtString* s = impl_->new_string(1, true);
  s->text[0] = static_cast<char>(code);
  return s;
}

RtString* StringStore::new_fixed_string(char* storage, int32_t length, bool temporary) {
  RtString* s = impl_->descriptors.take();
  s->text = storage;
  s->length = std::max(length, 0);
  s->fixed_length = true;
  if (temporary) {
    impl_->temps.add(s);
  } else if (impl_->low.contains(storage)) {
    impl_->low.add_locator(s, kNoRoomForFixedLocator);
  }
  return s;
}

RtString* StringStore::new_low_string(int32_t length, bool temporary) {
  return impl_->new_low_string(length, temporary);
}

RtString* StringStore::shared_empty_string() const {
  return impl_->shared_empty;
}
RtString* StringStore::shared_space_string() const {
  return impl_->shared_space;
}

uint32_t StringStore::low_area_locator_limit() const {
  return impl_->low.limit();
}
void StringStore::set_low_area_locator_limit(uint32_t limit) {
  impl_->low.set_limit(limit);
}

void StringStore::set_field_binding_release(FieldBindingRelease release) {
  impl_->field_binding_release = release;
}

StringStore::Stats StringStore::stats() const {
  const Impl& impl = *impl_;
  return Stats{
      .heap_size = impl.heap.size(),
      .heap_used = impl.heap.used(),
      .heap_list_count = impl.heap.list().count(),
      .low_used = static_cast<uint32_t>(impl.low.used()),
      .low_limit = impl.low.limit(),
      .low_list_count = impl.low.list().count(),
      .temp_count = impl.temps.count(),
      .temp_capacity = impl.temps.capacity(),
      .free_descriptors = impl.descriptors.free_count(),
      .heap_list_capacity = impl.heap.list().capacity(),
      .low_list_capacity = impl.low.list().capacity(),
      .free_stack_capacity = impl.descriptors.free_capacity(),
      .descriptor_blocks = impl.descriptors.block_count(),
  };
}

const char* StringStore::heap_start() const {
  return impl_->heap.start();
}

}  // namespace stl2wrl
