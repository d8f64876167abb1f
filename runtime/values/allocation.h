#pragma once
// Every growable store of the runtime takes its memory here, so that tests can
// make an allocation fail on demand and reach the out-of-memory paths.

#include <cstddef>

namespace stl2wrl {

void* rt_alloc(std::size_t bytes);                 // nullptr on failure
void* rt_alloc_zeroed(std::size_t bytes);          // nullptr on failure
void* rt_realloc(void* block, std::size_t bytes);  // nullptr on failure, block kept
void rt_free(void* block);

// While alive, the allocation number `fail_at` (1 = the next one) and every
// later one fail. Not thread-safe: tests use it on one thread.
class AllocationFailure {
 public:
  explicit AllocationFailure(long fail_at);
  ~AllocationFailure();
  AllocationFailure(const AllocationFailure&) = delete;
  AllocationFailure& operator=(const AllocationFailure&) = delete;
};

}  // namespace stl2wrl
