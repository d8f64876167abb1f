#include "runtime/values/allocation.h"

#include <cstdlib>

namespace stl2wrl {
namespace {

// Process-wide, as the allocator is: stores allocate through the free
// functions below with no runtime at hand. Only tests arm it.
long g_countdown = 0;  // 0: no failure armed

bool should_fail() {
  if (g_countdown == 0) return false;
  if (g_countdown > 1) {
    --g_countdown;
    return false;
  }
  return true;  // stays at 1: every later allocation fails too
}

}  // namespace

void* rt_alloc(std::size_t bytes) {
  return should_fail() ? nullptr : std::malloc(bytes ? bytes : 1);
}

void* rt_alloc_zeroed(std::size_t bytes) {
  return should_fail() ? nullptr : std::calloc(bytes ? bytes : 1, 1);
}

void* rt_realloc(void* block, std::size_t bytes) {
  return should_fail() ? nullptr : std::realloc(block, bytes ? bytes : 1);
}

void rt_free(void* block) {
  std::free(block);
}

AllocationFailure::AllocationFailure(long fail_at) {
  g_countdown = fail_at < 1 ? 1 : fail_at;
}
AllocationFailure::~AllocationFailure() {
  g_countdown = 0;
}

}  // namespace stl2wrl
