#include "runtime/values/variable_pool.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

#include "runtime/values/allocation.h"
#include "runtime/values/error_numbers.h"

namespace stl2wrl {
namespace {

// Free stack of dropped tags: small at first, doubled as routines nest deeper.
constexpr std::size_t kFirstFreeStackCapacity = 1'000;

// Flags of an ArrayDescriptor.
constexpr uint32_t kArrayHasStorage = 1;
constexpr uint32_t kArrayStatic = 2;

// Where an array without storage points. Reads through it see zeros; stores
// never reach it because the subscript check fails first. Wide enough for
// every scalar element type.
constexpr std::size_t kPlaceholderBytes = 64;
alignas(16) char g_no_storage[kPlaceholderBytes] = {};

uintptr_t address_of(const char* p) {
  return reinterpret_cast<uintptr_t>(p);
}

// Nearest integral value of a finite x, ties to even. Only floor, fmod and
// comparisons decide, so the rounding mode in force does not matter.
template <typename F>
F round_half_even(F x) {
  F below = std::floor(x);
  // Exact, except for x in (-0.5, 0): there 1 + x may round, but never below
  // 0.5, and both ways give 0.
  F fraction = x - below;
  if (fraction > F(0.5)) return below + F(1);
  if (fraction < F(0.5)) return below;
  return std::fmod(below, F(2)) == F(0) ? below : below + F(1);
}

// The rounded value of x as I, or `indefinite` when x is NaN or the rounded
// value does not fit. The range is checked before the conversion, which would
// otherwise be undefined and raise the invalid-operation flag.
template <typename I, typename F>
I round_checked(F x) {
  constexpr I indefinite = std::numeric_limits<I>::min();
  if (!std::isfinite(x)) return indefinite;
  const F r = round_half_even(x);
  const F low = -std::ldexp(F(1), std::numeric_limits<I>::digits);  // -2^31 or -2^63, exact
  if (r < low || r >= -low) return indefinite;
  return static_cast<I>(r);
}

// An array that has no storage; subscripts into it always fail the check.
void clear_storage(ArrayDescriptor* array) {
  array->data = g_no_storage;
  array->flags = 0;
  array->lower_bound = std::numeric_limits<int32_t>::max();
  array->element_count = 0;
  array->multiplier = 0;
}

}  // namespace

// ---- VariablePool --------------------------------------------------------

VariablePool::VariablePool(ErrorSink& errors) : errors_(errors) {
  block_ = static_cast<char*>(rt_alloc(kFirstBlockSize));
  if (block_ == nullptr) {
    errors_.raise_error(kPoolBlockFull);
    std::abort();  // unreachable: the sink ends the process on a fatal number
  }
  blocks_.push_back(block_);
  block_size_ = kFirstBlockSize;
  cursor_ = block_;
  limit_ = block_ + kFirstBlockSize;
}

VariablePool::~VariablePool() {
  for (char* b : blocks_) rt_free(b);
}

// n bytes at the cursor when they end strictly below the limit; otherwise a
// new block of n + 2 x the block size, with the old one abandoned in place.
// The request does not fit what is left: a new block, twice the last one's
// size on top of the request.
char* VariablePool::take_from_new_block(uint64_t n) {
  const uint64_t new_size = n + 2 * block_size_;
  char* fresh = static_cast<char*>(rt_alloc(new_size));
  if (fresh == nullptr) {
    errors_.raise_error(kPoolBlockFull);
    std::abort();  // unreachable: the sink ends the process on a fatal number
  }
  blocks_.push_back(fresh);  // the pool state changes only now that the block exists
  block_ = fresh;
  block_size_ = new_size;
  cursor_ = fresh + n;
  limit_ = fresh + new_size;
  return fresh;
}

// A mark outside the current block was taken before a new block opened: the
// whole current block is free again.
void VariablePool::pool_release(char* mark) {
  const uintptr_t m = address_of(mark);
  if (address_of(block_) <= m && m <= address_of(limit_)) {
    cursor_ = mark;
  } else {
    cursor_ = block_;
  }
}

// ---- LifetimeTagStore ----------------------------------------------------

namespace {

// A block of tags, all dropped (id 0), from the runtime's allocation.
LifetimeTag* new_tag_block() {
  return static_cast<LifetimeTag*>(
      rt_alloc_zeroed_or_handle(sizeof(LifetimeTag) * LifetimeTagStore::kTagsPerBlock));
}

}  // namespace

LifetimeTagStore::LifetimeTagStore() {
  blocks_.push_back(new_tag_block());
  free_stack_.reserve(kFirstFreeStackCapacity);
}

LifetimeTagStore::~LifetimeTagStore() {
  for (LifetimeTag* b : blocks_) rt_free(b);
}

// A dropped tag if there is one, else the next fresh one; always a new id.
LifetimeTag* LifetimeTagStore::take_lifetime_tag() {
  LifetimeTag* tag;
  if (!free_stack_.empty()) {
    tag = free_stack_.back();
    free_stack_.pop_back();
  } else {
    if (used_in_block_ == kTagsPerBlock) {
      blocks_.push_back(new_tag_block());
      used_in_block_ = 0;
    }
    tag = &blocks_.back()[used_in_block_++];
  }
  tag->id = ++last_id_;
  tag->kind = 0;
  tag->block = nullptr;
  return tag;
}

// A tag that is already dropped is left alone, so that a second drop cannot
// put it on the free stack twice and hand it to two owners.
void LifetimeTagStore::drop_lifetime_tag(LifetimeTag* tag) {
  if (tag == nullptr || tag->id == 0) return;
  tag->id = 0;
  if (tag->kind == static_cast<int32_t>(TagKind::heap_block)) {
    rt_free(tag->block);
    tag->block = nullptr;
  }
  if (free_stack_.size() == free_stack_.capacity()) free_stack_.reserve(2 * free_stack_.size());
  free_stack_.push_back(tag);
}

std::size_t LifetimeTagStore::free_tags() const {
  return free_stack_.size();
}

// ---- Arrays --------------------------------------------------------------

ArrayDescriptor* new_static_array(VariablePool& pool, LifetimeTagStore& tags, int32_t lower,
                                  int32_t upper, int32_t element_size) {
  assert(element_size > 0);
  // Pool storage is unaligned, so take room to place the descriptor at the
  // first suitably aligned address inside it.
  constexpr int32_t kRoom = sizeof(ArrayDescriptor) + alignof(ArrayDescriptor) - 1;
  char* raw = pool.pool_take(kRoom);
  const uintptr_t a = alignof(ArrayDescriptor);
  char* aligned = raw + ((a - address_of(raw) % a) % a);
  auto* array = new (aligned) ArrayDescriptor{};

  LifetimeTag* tag = tags.take_lifetime_tag();
  tag->kind = static_cast<int32_t>(TagKind::array);
  array->lifetime_tag = tag;

  // Reversed bounds would make a negative count that the unsigned subscript
  // check reads as huge, letting any subscript through.
  const int64_t count = int64_t{upper} + 1 - int64_t{lower};
  if (count <= 0) {
    clear_storage(array);
    pool.errors().raise_error(kSubscriptOutOfRange);
    return array;
  }
  const int64_t bytes = count * element_size;
  if (bytes > std::numeric_limits<int32_t>::max()) {
    clear_storage(array);
    pool.errors().raise_error(kOutOfMemory);
    return array;
  }
  array->lower_bound = lower;
  array->element_count = static_cast<int32_t>(count);
  array->multiplier = 1;
  array->data = pool.pool_take_zeroed(static_cast<int32_t>(bytes));
  array->flags = kArrayHasStorage | kArrayStatic;
  return array;
}

int32_t check_index(ErrorSink& errors, int32_t offset, int32_t count) {
  if (static_cast<uint32_t>(offset) < static_cast<uint32_t>(count)) return offset;
  errors.raise_error(kSubscriptOutOfRange);
  return 0;
}

char* element_address(ErrorSink& errors, const ArrayDescriptor& array, long double subscript,
                      int32_t element_size) {
  const int64_t r = round_to_integer(subscript);
  // A subscript beyond 32 bits (NaN included: its indefinite value has zero
  // low bits) would wrap onto a valid element; it is out of range instead.
  const bool fits =
      r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max();
  int32_t offset = -1;
  if (fits) {
    offset =
        static_cast<int32_t>(static_cast<uint32_t>(r) - static_cast<uint32_t>(array.lower_bound));
  }
  offset = check_index(errors, offset, array.element_count);
  return static_cast<char*>(array.data) + static_cast<std::ptrdiff_t>(offset) * element_size;
}

// ---- Rounding ------------------------------------------------------------

int32_t round_to_int32(float value) {
  return round_checked<int32_t>(static_cast<double>(value));
}
int32_t round_to_int32(double value) {
  return round_checked<int32_t>(value);
}
int64_t round_to_integer(long double value) {
  return round_checked<int64_t>(value);
}

// ---- ProcedureActivation -------------------------------------------------

ProcedureActivation::ProcedureActivation(VariablePool& pool, LifetimeTagStore& tags,
                                         StringStore& strings)
    : pool_(pool),
      tags_(tags),
      strings_(strings),
      pool_mark_(pool.pool_mark()),
      locator_limit_(strings.low_area_locator_limit()),
      tag_(tags.take_lifetime_tag()) {
  tag_->kind = static_cast<int32_t>(TagKind::activation);
}

ProcedureActivation::~ProcedureActivation() {
  tags_.drop_lifetime_tag(tag_);
  for (std::size_t i = 0; i < string_local_count_; ++i) strings_.release_string(string_locals_[i]);
  for (RtString* s : more_string_locals_) strings_.release_string(s);
  pool_.pool_release(pool_mark_);
  strings_.set_low_area_locator_limit(locator_limit_);
}

RtString* ProcedureActivation::string_local() {
  RtString* s = strings_.new_string(0, false);
  if (string_local_count_ < kInlineStringLocals) {
    string_locals_[string_local_count_++] = s;
  } else {
    more_string_locals_.push_back(s);
  }
  return s;
}

}  // namespace stl2wrl
