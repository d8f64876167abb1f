#pragma once
// The string store: descriptor pool, temporaries list, text heap with
// compaction, and the low string area with its locators.

#include <cstdint>
#include <memory>

#include "runtime/values/error_sink.h"
#include "runtime/values/low_memory.h"
#include "runtime/values/rt_string.h"

namespace stl2wrl {

class StringStore {
 public:
  // Builds the descriptor pool, the temporaries list, the text heap and the
  // low string area (inside `low_memory`), then the two shared strings.
  StringStore(ErrorSink& errors, LowMemoryImage& low_memory);
  ~StringStore();
  StringStore(const StringStore&) = delete;
  StringStore& operator=(const StringStore&) = delete;

  RtString* new_string(int32_t length, bool temporary);
  RtString* literal_string(const char* bytes, int32_t length);
  RtString* literal_cstring(const char* text);  // nullptr gives an empty literal
  RtString* assign_string(RtString* dest, RtString* src);
  RtString* concat_strings(RtString* a, RtString* b);
  void release_string(RtString* s);

  // Releases every temporary listed since `mark`; returns `value` unchanged.
  template <typename T>
  T release_temporaries(uint32_t mark, T value) {
    release_temporaries(mark);
    return value;
  }
  void release_temporaries(uint32_t mark);
  uint32_t temporaries_mark() const;  // the TempStringList count
  // Whether temporaries were listed since `mark`: the statement end's quick
  // test, inline because most statements make none.
  bool temporaries_since(uint32_t mark) const { return *temp_count_ > (mark > 1 ? mark : 1); }

  int32_t strings_equal(const RtString* a, const RtString* b) const;
  int32_t strings_differ(const RtString* a, const RtString* b) const;

  // Derived strings: consume a temporary operand, reuse it in place when allowed.
  RtString* upper_case(RtString* s);
  RtString* lower_case(RtString* s);
  RtString* left_part(RtString* s, int32_t n);
  RtString* right_part(RtString* s, int32_t n);
  RtString* mid_part(RtString* s, int32_t start, int32_t count, bool has_count);
  RtString* trim_left(RtString* s);
  RtString* trim_right(RtString* s);
  RtString* char_from_code(int32_t code);  // outside 0..255: error 5, empty string

  // A string over a variable's fixed storage (length never changes).
  RtString* new_fixed_string(char* storage, int32_t length, bool temporary);
  // A string whose text lives in the LowStringArea (start-up only).
  RtString* new_low_string(int32_t length, bool temporary);

  RtString* shared_empty_string() const;
  RtString* shared_space_string() const;

  // The locator limit of the low string area; a procedure activation restores
  // it on exit to give back the locators made during the call.
  uint32_t low_area_locator_limit() const;
  void set_low_area_locator_limit(uint32_t limit);

  // Record-field bindings belong to the file layer above; it installs the
  // function that detaches a binding from its file and frees it, which
  // release_string calls for a bound string.
  using FieldBindingRelease = void (*)(RtString* bound);
  void set_field_binding_release(FieldBindingRelease release);

  // Introspection for tests and diagnostics.
  struct Stats {
    uint64_t heap_size;
    uint64_t heap_used;
    uint32_t heap_list_count;
    uint32_t low_used;
    uint32_t low_limit;
    uint32_t low_list_count;
    uint32_t temp_count;
    uint32_t temp_capacity;
    uint64_t free_descriptors;  // on the free stack
    uint32_t heap_list_capacity;
    uint32_t low_list_capacity;
    uint64_t free_stack_capacity;
    uint32_t descriptor_blocks;
  };
  Stats stats() const;
  const char* heap_start() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  const uint32_t* temp_count_;  // the TempStringList's count, inside impl_
};

}  // namespace stl2wrl
