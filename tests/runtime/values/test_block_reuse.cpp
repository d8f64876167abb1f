// Large blocks handed out again while a BlockReuse lives: the same block for
// the same size, zero-filled when asked for, poisoned while kept, and stores
// built on reused blocks start as fresh as on new ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "runtime/values/allocation.h"
#include "runtime/values/low_memory.h"
#include "runtime/values/string_store.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TEST_ASAN 1
#endif
#ifdef TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace stl2wrl {
namespace {

constexpr std::size_t kLarge = 1 << 20;
constexpr std::size_t kSmall = 64;
constexpr uint8_t kJunk = 0xA5;

bool all_zero(const void* block, std::size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(block);
  return std::all_of(p, p + bytes, [](uint8_t b) { return b == 0; });
}

TEST(BlockReuse, ALargeBlockGivenBackIsHandedOutAgainForTheSameSize) {
  BlockReuse reuse;
  void* first = rt_alloc(kLarge);
  rt_free(first);
  void* other_size = rt_alloc(kLarge + 1);
  void* again = rt_alloc(kLarge);
  EXPECT_EQ(again, first);
  EXPECT_NE(other_size, first);
  rt_free(again);
  rt_free(other_size);
}

TEST(BlockReuse, AZeroedRequestGetsZerosFromADirtiedBlock) {
  BlockReuse reuse;
  auto* dirty = static_cast<uint8_t*>(rt_alloc(kLarge));
  std::memset(dirty, kJunk, kLarge);
  rt_free(dirty);
  void* zeroed = rt_alloc_zeroed(kLarge);
  ASSERT_EQ(zeroed, dirty);
  EXPECT_TRUE(all_zero(zeroed, kLarge));
  rt_free(zeroed);
}

// A block grown or shrunk keeps what it held, whether or not it moves.
TEST(BlockReuse, AReallocatedBlockKeepsItsBytes) {
  BlockReuse reuse;
  for (const std::size_t to : {kLarge * 2, kLarge / 2, kSmall}) {
    auto* block = static_cast<uint8_t*>(rt_alloc(kLarge));
    for (std::size_t i = 0; i < kLarge; ++i) block[i] = static_cast<uint8_t>(i * 7);
    auto* moved = static_cast<uint8_t*>(rt_realloc(block, to));
    ASSERT_NE(moved, nullptr);
    for (std::size_t i = 0; i < std::min(kLarge, to); ++i)
      ASSERT_EQ(moved[i], static_cast<uint8_t>(i * 7)) << "size " << to << ", byte " << i;
    rt_free(moved);
  }
}

TEST(BlockReuse, AnArmedFailureStillFails) {
  BlockReuse reuse;
  rt_free(rt_alloc(kLarge));  // a kept block of the size asked for below
  AllocationFailure fail(1);
  EXPECT_EQ(rt_alloc(kLarge), nullptr);
  EXPECT_EQ(rt_alloc_zeroed(kLarge), nullptr);
}

#ifdef TEST_ASAN
TEST(BlockReuse, AKeptBlockIsPoisonedUntilHandedOutAgain) {
  BlockReuse reuse;
  auto* block = static_cast<uint8_t*>(rt_alloc(kLarge));
  rt_free(block);
  EXPECT_TRUE(__asan_address_is_poisoned(block));
  EXPECT_TRUE(__asan_address_is_poisoned(block + kLarge - 1));
  ASSERT_EQ(rt_alloc(kLarge), block);
  EXPECT_EQ(__asan_region_is_poisoned(block, kLarge), nullptr);
  rt_free(block);
}
#endif

TEST(BlockReuse, ALowMemoryImageOnAReusedBlockStartsZeroFilled) {
  BlockReuse reuse;
  {
    LowMemoryImage first;
    std::memset(first.data(), kJunk, LowMemoryImage::kSize);
  }
  LowMemoryImage second;
  EXPECT_TRUE(all_zero(second.data(), LowMemoryImage::kSize));
}

class CountingErrors final : public ErrorSink {
 public:
  void raise_error(int32_t /*number*/) override { ++raised; }
  bool error_pending() const override { return raised != 0; }
  int raised = 0;
};

// The descriptors of a store that went are left dirty in its block; a store
// built on that block hands out clean ones.
TEST(BlockReuse, AStoreOnReusedBlocksHandsOutFreshDescriptors) {
  BlockReuse reuse;
  CountingErrors errors;
  LowMemoryImage low_memory;
  constexpr int kStrings = 100;
  {
    StringStore first(errors, low_memory);
    for (int i = 0; i < kStrings; ++i) {
      RtString* s = first.new_string(3, false);
      s->fixed_length = true;
      s->read_only = true;
      s->temp_index = 7;
      s->locator_offset = 9;
    }
  }
  StringStore second(errors, low_memory);
  for (int i = 0; i < kStrings; ++i) {
    const RtString* s = second.new_string(0, false);
    ASSERT_FALSE(s->fixed_length) << i;
    ASSERT_FALSE(s->read_only) << i;
    ASSERT_EQ(s->temp_index, 0) << i;
    ASSERT_EQ(s->locator_offset, 0) << i;
    ASSERT_EQ(s->field_binding, nullptr) << i;
  }
  EXPECT_EQ(errors.raised, 0);
}

}  // namespace
}  // namespace stl2wrl
