#pragma once
// Variable storage: the bump-allocated VariablePool, the LifetimeTag store,
// static arrays with checked subscripts, the procedure activation and the
// one rounding rule from floating values to integers.

#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/values/error_sink.h"
#include "runtime/values/string_store.h"

namespace stl2wrl {

class VariablePool {
 public:
  static constexpr uint32_t kFirstBlockSize = 1'048'576;

  explicit VariablePool(ErrorSink& errors);
  ~VariablePool();
  VariablePool(const VariablePool&) = delete;
  VariablePool& operator=(const VariablePool&) = delete;

  // Storage for a variable; a new block opens when the request would reach
  // the limit. No alignment: allocations are packed back to back. A block
  // that cannot be allocated is the fatal error 504.
  // Most takes fit the current block and are answered inline.
  char* pool_take(int32_t bytes) {
    assert(bytes >= 0 && "a variable has no negative size");
    const auto n = static_cast<uint64_t>(bytes < 0 ? 0 : bytes);
    if (n >= static_cast<uint64_t>(limit_ - cursor_)) return take_from_new_block(n);
    char* at = cursor_;
    cursor_ += n;
    return at;
  }
  char* pool_take_zeroed(int32_t bytes) {  // a variable starts at 0
    char* at = pool_take(bytes);
    std::memset(at, 0, static_cast<std::size_t>(bytes < 0 ? 0 : bytes));
    return at;
  }
  char* pool_mark() const { return cursor_; }
  void pool_release(char* mark);

  char* cursor() const { return cursor_; }
  char* limit() const { return limit_; }
  char* block() const { return block_; }
  uint64_t block_size() const { return block_size_; }
  ErrorSink& errors() const { return errors_; }

 private:
  char* take_from_new_block(uint64_t bytes);

  ErrorSink& errors_;
  char* block_ = nullptr;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  uint64_t block_size_ = 0;
  std::vector<char*> blocks_;  // abandoned blocks stay valid until the pool ends
};

// A variable in pool storage. The pool packs without alignment, so the value
// is always moved through memcpy.
template <typename T>
class PoolVar {
 public:
  PoolVar() = default;
  explicit PoolVar(char* at) : at_(at) {}
  T get() const {
    T value;
    std::memcpy(&value, at_, sizeof value);
    return value;
  }
  void set(T value) { std::memcpy(at_, &value, sizeof value); }
  char* address() const { return at_; }

 private:
  char* at_ = nullptr;
};

enum class TagKind : int32_t { heap_block = 1, activation = 3, array = 4 };

struct LifetimeTag {
  uint64_t id = 0;  // 0 once dropped
  int32_t kind = 0;
  void* block = nullptr;  // kind 1 only
};

class LifetimeTagStore {
 public:
  static constexpr uint32_t kTagsPerBlock = 10'000;
  static constexpr uint64_t kFirstId = 1'073'741'824;

  LifetimeTagStore();
  ~LifetimeTagStore();
  LifetimeTagStore(const LifetimeTagStore&) = delete;
  LifetimeTagStore& operator=(const LifetimeTagStore&) = delete;

  LifetimeTag* take_lifetime_tag();  // the caller sets the kind
  void drop_lifetime_tag(LifetimeTag* tag);
  std::size_t free_tags() const;

 private:
  std::vector<LifetimeTag*> blocks_;  // never shrinks: tags are recycled, not freed
  uint32_t used_in_block_ = 0;        // fresh tags handed out from blocks_.back()
  std::vector<LifetimeTag*> free_stack_;
  uint64_t last_id_ = kFirstId - 1;
};

struct ArrayDescriptor {
  void* data = nullptr;
  uint32_t flags = 0;  // bit 0 storage, bit 1 static, bit 2 low memory
  int32_t lower_bound = 2'147'483'647;
  int32_t element_count = 0;
  int32_t multiplier = 0;
  LifetimeTag* lifetime_tag = nullptr;
};

// A zero-filled array of static pool storage. Reversed bounds are error 9
// and storage beyond 32 bits error 7; both give an array without storage.
ArrayDescriptor* new_static_array(VariablePool& pool, LifetimeTagStore& tags, int32_t lower,
                                  int32_t upper, int32_t element_size);

// Offset within an array of `count` elements, or error 9 and 0.
int32_t check_index(ErrorSink& errors, int32_t offset, int32_t count);

// Address of the element at a subscript; out of range raises 9 and gives the
// first element. Whether to store there is the caller's choice.
char* element_address(ErrorSink& errors, const ArrayDescriptor& array, long double subscript,
                      int32_t element_size);

// An array assignment stores only when the statement has no pending error.
template <typename T>
void store_element(ErrorSink& errors, const ArrayDescriptor& array, long double subscript,
                   T value) {
  char* at = element_address(errors, array, subscript, sizeof(T));
  if (!errors.error_pending()) std::memcpy(at, &value, sizeof value);
}

// A read happens in any case: after error 9 it yields the first element.
template <typename T>
T read_element(ErrorSink& errors, const ArrayDescriptor& array, long double subscript) {
  T value;
  std::memcpy(&value, element_address(errors, array, subscript, sizeof(T)), sizeof value);
  return value;
}

// Nearest integer, ties to even; the indefinite value when out of range or NaN.
int32_t round_to_int32(float value);
int32_t round_to_int32(double value);
int64_t round_to_integer(long double value);

// True, with the value in `whole`, when `value` already is a whole number in
// 32-bit range: rounding gives it back exactly. Subscripts and file positions
// almost always are, so the callers below take this quick answer first.
// One quiet comparison of the magnitude keeps the conversion in range (a NaN
// fails it without raising invalid-operation); -2^31 itself takes the
// general path, which gives the same answer.
inline bool whole_int32(double value, int32_t& whole) {
  if (!std::isless(std::fabs(value), 2147483648.0)) return false;
  whole = static_cast<int32_t>(value);
  return static_cast<double>(whole) == value;
}
// The same for a single, without widening it: below 2^31 a whole single
// converts exactly, and one with a fraction is below 2^23, where its
// truncation converts back exactly and differs from it.
inline bool whole_int32(float value, int32_t& whole) {
  if (!std::isless(std::fabs(value), 2147483648.0f)) return false;
  whole = static_cast<int32_t>(value);
  return static_cast<float>(whole) == value;
}

inline int64_t round_to_integer(double value) {
  int32_t whole = 0;
  return whole_int32(value, whole) ? whole : round_to_integer(static_cast<long double>(value));
}

// element_address for a single-precision subscript, with the whole-number
// answer inline; everything else takes the general path.
inline char* element_address(ErrorSink& errors, const ArrayDescriptor& array, float subscript,
                             int32_t element_size) {
  int32_t whole = 0;
  if (whole_int32(subscript, whole)) {
    const uint32_t offset = static_cast<uint32_t>(whole) - static_cast<uint32_t>(array.lower_bound);
    if (offset < static_cast<uint32_t>(array.element_count)) {
      return static_cast<char*>(array.data) + static_cast<std::ptrdiff_t>(offset) * element_size;
    }
  }
  return element_address(errors, array, static_cast<long double>(subscript), element_size);
}

// A procedure call's storage: the pool mark and the low-area locator limit on
// entry, and a LifetimeTag of kind 3. Destruction gives everything back in
// order: tag, string locals, pool mark, locator limit.
class ProcedureActivation {
 public:
  ProcedureActivation(VariablePool& pool, LifetimeTagStore& tags, StringStore& strings);
  ~ProcedureActivation();
  ProcedureActivation(const ProcedureActivation&) = delete;
  ProcedureActivation& operator=(const ProcedureActivation&) = delete;

  template <typename T>
  PoolVar<T> local() {  // a fresh zeroed scalar local
    return PoolVar<T>(take_zeroed(sizeof(T)));
  }
  RtString* string_local();  // a fresh empty permanent string
  const LifetimeTag* lifetime_tag() const { return tag_; }

 private:
  char* take_zeroed(int32_t bytes) { return pool_.pool_take_zeroed(bytes); }
  VariablePool& pool_;
  LifetimeTagStore& tags_;
  StringStore& strings_;
  char* pool_mark_;
  uint32_t locator_limit_;
  LifetimeTag* tag_;
  // String locals in the order made: the first few inline, so that a call
  // of an ordinary routine takes nothing from the heap.
  static constexpr std::size_t kInlineStringLocals = 4;
  std::array<RtString*, kInlineStringLocals> string_locals_{};
  std::size_t string_local_count_ = 0;
  std::vector<RtString*> more_string_locals_;
};

}  // namespace stl2wrl
