#pragma once
// Variable storage: the bump-allocated VariablePool, the LifetimeTag store,
// static arrays with checked subscripts, the procedure activation and the
// one rounding rule from floating values to integers.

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
  // the limit. No alignment: allocations are packed back to back.
  char* pool_take(int32_t bytes);
  char* pool_mark() const { return cursor_; }
  void pool_release(char* mark);

  char* cursor() const { return cursor_; }
  char* limit() const { return limit_; }
  char* block() const { return block_; }
  uint64_t block_size() const { return block_size_; }

 private:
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
};

struct ArrayDescriptor {
  void* data = nullptr;
  uint32_t flags = 0;  // bit 0 storage, bit 1 static, bit 2 low memory
  int32_t lower_bound = 2'147'483'647;
  int32_t element_count = 0;
  int32_t multiplier = 0;
  LifetimeTag* lifetime_tag = nullptr;
};

ArrayDescriptor* new_static_array(VariablePool& pool, LifetimeTagStore& tags, int32_t lower,
                                  int32_t upper, int32_t element_size);

// Offset within an array of `count` elements, or error 9 and 0.
int32_t check_index(ErrorSink& errors, int32_t offset, int32_t count);

// Nearest integer, ties to even; the indefinite value when out of range or NaN.
int32_t round_to_int32(float value);
int32_t round_to_int32(double value);
int64_t round_to_integer(long double value);

// A procedure call's storage: the pool mark and the low-area locator limit on
// entry, and a LifetimeTag of kind 3. `end` gives everything back in order:
// tag, string locals, pool mark, locator limit.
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

 private:
  char* take_zeroed(int32_t bytes);
  VariablePool& pool_;
  LifetimeTagStore& tags_;
  StringStore& strings_;
  char* pool_mark_;
  uint32_t locator_limit_;
  LifetimeTag* tag_;
  std::vector<RtString*> string_locals_;
};

}  // namespace stl2wrl
