#pragma once
// Every growable store of the runtime takes its memory here, so that tests can
// make an allocation fail on demand and reach the out-of-memory paths.

#include <cstddef>

namespace stl2wrl {

void* rt_alloc(std::size_t bytes);                 // nullptr on failure
void* rt_alloc_zeroed(std::size_t bytes);          // nullptr on failure
void* rt_realloc(void* block, std::size_t bytes);  // nullptr on failure, block kept
void rt_free(void* block);

// A zero-filled block as operator new gives one: the new-handler runs while
// there is none (the end for a lack of memory), else std::bad_alloc.
void* rt_alloc_zeroed_or_handle(std::size_t bytes);

// While alive, the allocation number `fail_at` (1 = the next one) and every
// later one fail. Not thread-safe: tests use it on one thread.
class AllocationFailure {
 public:
  explicit AllocationFailure(long fail_at);
  ~AllocationFailure();
  AllocationFailure(const AllocationFailure&) = delete;
  AllocationFailure& operator=(const AllocationFailure&) = delete;
};

// While alive, large blocks given back are kept and handed out again for a
// request of the same size. A program that builds a fresh runtime for each of
// thousands of inputs (the fuzzers) would otherwise spend most of its time on
// the system's first touch of fresh pages. Kept blocks are poisoned for
// AddressSanitizer, so a use after the free is still caught. One at a time.
class BlockReuse {
 public:
  BlockReuse();
  ~BlockReuse();
  BlockReuse(const BlockReuse&) = delete;
  BlockReuse& operator=(const BlockReuse&) = delete;
};

}  // namespace stl2wrl
