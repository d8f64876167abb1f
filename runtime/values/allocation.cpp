#include "runtime/values/allocation.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STL2WRL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define STL2WRL_ASAN 1
#endif
#ifdef STL2WRL_ASAN
#include <sanitizer/asan_interface.h>
#endif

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

// Smaller blocks the allocator recycles by itself; from about this size on it
// maps fresh pages for each one.
constexpr std::size_t kSmallestKeptBlock = 64 * 1024;
// Blocks beyond this many kept bytes go back to the system: a store that grew
// for one input need not hold its memory for all the rest.
constexpr std::size_t kMostKeptBytes = std::size_t{128} << 20;

void poison(void* block, std::size_t bytes) {
#ifdef STL2WRL_ASAN
  ASAN_POISON_MEMORY_REGION(block, bytes);
#else
  (void)block, (void)bytes;
#endif
}

void unpoison(void* block, std::size_t bytes) {
#ifdef STL2WRL_ASAN
  ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#else
  (void)block, (void)bytes;
#endif
}

// Stores allocate on the program thread and are built and dropped on another.
struct KeptBlocks {
  std::mutex mutex;
  std::unordered_map<void*, std::size_t> handed_out;  // large blocks, with their sizes
  std::multimap<std::size_t, void*> kept;             // given back, poisoned
  std::size_t kept_bytes = 0;
};

std::atomic<bool> g_reuse{false};
std::atomic<bool> g_ever_reused{false};  // until then a free needs no look-up
// Never destroyed: a block may come back after the last BlockReuse went.
KeptBlocks& kept_blocks() {
  static KeptBlocks* blocks = new KeptBlocks;
  return *blocks;
}

void* take_block(std::size_t bytes, bool zeroed) {
  if (!g_reuse.load() || bytes < kSmallestKeptBlock) {
    return zeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  }
  KeptBlocks& blocks = kept_blocks();
  std::lock_guard lock(blocks.mutex);
  void* block = nullptr;
  if (const auto found = blocks.kept.find(bytes); found != blocks.kept.end()) {
    block = found->second;
    blocks.kept.erase(found);
    blocks.kept_bytes -= bytes;
    unpoison(block, bytes);
    if (zeroed) std::memset(block, 0, bytes);
  } else {
    block = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (block == nullptr) return nullptr;
  }
  blocks.handed_out.emplace(block, bytes);
  return block;
}

// Whether `block` was one handed out here; it is then kept or freed.
bool keep_block(void* block) {
  if (block == nullptr || !g_ever_reused.load()) return false;
  KeptBlocks& blocks = kept_blocks();
  std::lock_guard lock(blocks.mutex);
  const auto found = blocks.handed_out.find(block);
  if (found == blocks.handed_out.end()) return false;
  const std::size_t bytes = found->second;
  blocks.handed_out.erase(found);
  if (!g_reuse.load() || blocks.kept_bytes + bytes > kMostKeptBytes) {
    std::free(block);
    return true;
  }
  poison(block, bytes);
  blocks.kept.emplace(bytes, block);
  blocks.kept_bytes += bytes;
  return true;
}

std::size_t handed_out_size(void* block) {
  if (block == nullptr || !g_ever_reused.load()) return 0;
  KeptBlocks& blocks = kept_blocks();
  std::lock_guard lock(blocks.mutex);
  const auto found = blocks.handed_out.find(block);
  return found == blocks.handed_out.end() ? 0 : found->second;
}

}  // namespace

void* rt_alloc(std::size_t bytes) {
  return should_fail() ? nullptr : take_block(bytes, false);
}

void* rt_alloc_zeroed(std::size_t bytes) {
  return should_fail() ? nullptr : take_block(bytes, true);
}

// A block handed out for reuse moves by hand, so that it can be kept.
void* rt_realloc(void* block, std::size_t bytes) {
  if (should_fail()) return nullptr;
  const std::size_t old_bytes = handed_out_size(block);
  if (old_bytes == 0) {
    return block == nullptr ? take_block(bytes, false) : std::realloc(block, bytes ? bytes : 1);
  }
  void* moved = take_block(bytes, false);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, old_bytes < bytes ? old_bytes : bytes);
  keep_block(block);
  return moved;
}

void rt_free(void* block) {
  if (!keep_block(block)) std::free(block);
}

void* rt_alloc_zeroed_or_handle(std::size_t bytes) {
  for (;;) {
    if (void* block = rt_alloc_zeroed(bytes)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

AllocationFailure::AllocationFailure(long fail_at) {
  g_countdown = fail_at < 1 ? 1 : fail_at;
}
AllocationFailure::~AllocationFailure() {
  g_countdown = 0;
}

BlockReuse::BlockReuse() {
  g_ever_reused.store(true);
  g_reuse.store(true);
}

// Blocks still handed out go back to the system when they are freed.
BlockReuse::~BlockReuse() {
  g_reuse.store(false);
  KeptBlocks& blocks = kept_blocks();
  std::lock_guard lock(blocks.mutex);
  for (const auto& [bytes, block] : blocks.kept) {
    unpoison(block, bytes);
    std::free(block);
  }
  blocks.kept.clear();
  blocks.kept_bytes = 0;
}

}  // namespace stl2wrl
