/*
 * Checks the storage pool, lifetime tags, static arrays, rounding and procedure activations
 * against exact addresses, counts and error numbers. Errors go to a RecordingSink, which lists the
 * numbers and turns fatal ones into exceptions, so a test can inspect the state after a failure.
 * Arrays join the parts: they take descriptor and data from the pool, take a tag from the tag
 * store, and report bad bounds or subscripts to the sink. An activation spans pool, tags and
 * strings, and the tests look at what its scope exit gives back. Each test has its own sinks,
 * pools and stores, so no test depends on another having run.
 */
#include "runtime/values/variable_pool.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "runtime/values/allocation.h"
#include "runtime/values/low_memory.h"
#include "runtime/values/string_store.h"

namespace stl2wrl {
namespace {

constexpr uint64_t kBlock = VariablePool::kFirstBlockSize;
// Doubles as the result the 32-bit rounding tests expect for NaN, infinities and values out of
// range. An input of exactly -2147483648 gives the same number, so the result alone cannot tell
// the two apart.
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// The real sink never returns from a fatal number; this one throws instead so
// that the test can look at the state left behind.
struct FatalRaised {
  int32_t number;
};

// Keeps the numbers in order of arrival. Tests compare the whole list, so an extra or repeated
// error fails them just as a missing one does.
class RecordingSink final : public ErrorSink {
 public:
  void raise_error(int32_t number) override {
    raised.push_back(number);
    // The number is recorded before the throw, so 504 is on the list even though the call leaves
    // by exception. Numbers outside 502 to 518, such as 7, 9 and 62, return to the caller.
    if (number >= 502 && number <= 518) throw FatalRaised{number};
  }
  // An error stays pending until the test clears the list, which is why some tests pass a second
  // sink to follow-up calls.
  bool error_pending() const override { return !raised.empty(); }
  std::vector<int32_t> raised;
};

using Errors = std::vector<int32_t>;

// ---- VariablePool ---------------------------------------------------------

TEST(VariablePool, PacksAllocationsWithoutAlignment) {
  RecordingSink sink;
  VariablePool pool(sink);
  EXPECT_EQ(pool.block_size(), kBlock);
  EXPECT_EQ(pool.cursor(), pool.block());
  EXPECT_EQ(pool.limit(), pool.block() + kBlock);

  // Requests of 3, 8 and 0 bytes must land at offsets 0, 3 and 11. An empty request still yields
  // the cursor position.
  char* a = pool.pool_take(3);
  char* b = pool.pool_take(8);
  char* c = pool.pool_take(0);
  EXPECT_EQ(a, pool.block());
  EXPECT_EQ(b, a + 3);
  EXPECT_EQ(c, b + 8);
  PoolVar<double> odd(b);  // misaligned on purpose: must go through memcpy
  odd.set(-2.75);
  EXPECT_EQ(odd.get(), -2.75);
  EXPECT_TRUE(sink.raised.empty());
}

// An allocation that would end exactly at the limit opens a new block of
// n + 2 x the block size; one byte less still fits.
TEST(VariablePool, NewBlockOpensWhenTheRequestReachesTheLimit) {
  struct Case {
    int32_t before;    // bytes taken first
    int32_t past_end;  // request = bytes left + past_end
    bool new_block;
  };
  // Example {100, 0}: the request is kBlock - 100 bytes and would end exactly at the limit, so the
  // new block has (kBlock - 100) + 2 * kBlock bytes.
  const Case cases[] = {
      {0, -1, false}, {0, 0, true}, {100, -1, false}, {100, 0, true}, {100, 5000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "before " << c.before << " past_end " << c.past_end);
    RecordingSink sink;
    VariablePool pool(sink);
    char* first_block = pool.block();
    PoolVar<int32_t> early;
    // Plants a value in the first block, to be read again after a possible switch to another
    // block. With nothing taken first, early stays unbound and is not read.
    if (c.before > 0) {
      early = PoolVar<int32_t>(pool.pool_take(c.before));
      early.set(0x5EED1E55);
    }
    const int32_t n = static_cast<int32_t>(pool.limit() - pool.cursor()) + c.past_end;
    char* cursor_before = pool.cursor();
    char* got = pool.pool_take(n);

    if (c.new_block) {
      EXPECT_NE(pool.block(), first_block);
      EXPECT_EQ(got, pool.block());
      EXPECT_EQ(pool.block_size(), static_cast<uint64_t>(n) + 2 * kBlock);
      EXPECT_EQ(pool.cursor(), pool.block() + n);
      EXPECT_EQ(pool.limit(), pool.block() + pool.block_size());
    } else {
      EXPECT_EQ(pool.block(), first_block);
      EXPECT_EQ(got, cursor_before);
      // The largest request that fits leaves one byte of the block unused.
      EXPECT_EQ(pool.cursor(), pool.limit() - 1);
    }
    if (c.before > 0) {
      EXPECT_EQ(early.get(), 0x5EED1E55);  // the abandoned block stays valid
    }
    EXPECT_TRUE(sink.raised.empty());
  }
}

TEST(VariablePool, SecondNewBlockGrowsFromTheCurrentBlockSize) {
  RecordingSink sink;
  VariablePool pool(sink);
  // On an untouched block this request ends exactly at the limit, so it opens a block of 3 *
  // kBlock bytes.
  pool.pool_take(static_cast<int32_t>(kBlock));
  const uint64_t second = kBlock + 2 * kBlock;
  ASSERT_EQ(pool.block_size(), second);
  // The current block has kBlock of its 3 * kBlock bytes in use, so the request is 2 * kBlock and
  // the next block must have 2 + 2 * 3 = 8 times kBlock bytes.
  pool.pool_take(static_cast<int32_t>(pool.limit() - pool.cursor()));
  EXPECT_EQ(pool.block_size(), (second - kBlock) + 2 * second);
}

TEST(VariablePool, ReleaseReturnsToTheMarkOrToTheCurrentBlockStart) {
  RecordingSink sink;
  VariablePool pool(sink);
  pool.pool_take(10);
  char* mark = pool.pool_mark();
  pool.pool_take(500);
  pool.pool_release(mark);
  EXPECT_EQ(pool.cursor(), mark);
  EXPECT_EQ(pool.pool_take(4), mark);  // released storage is used again

  // A mark from before a new block opened lies in the abandoned block.
  char* first_block = pool.block();
  char* old_mark = pool.pool_mark();
  // With 14 bytes already in use, a request of kBlock cannot fit and forces a new block.
  pool.pool_take(static_cast<int32_t>(kBlock));
  ASSERT_NE(pool.block(), first_block);
  pool.pool_release(old_mark);
  // The old mark is not inside the current block, so the cursor falls back to that block's start,
  // which also gives up the kBlock bytes just taken.
  EXPECT_EQ(pool.cursor(), pool.block());
}

TEST(VariablePool, FailedBlockIsFatal504AndLeavesThePoolAsItWas) {
  RecordingSink sink;
  VariablePool pool(sink);
  PoolVar<int64_t> kept(pool.pool_take(8));
  kept.set(kMax64);
  char* block = pool.block();
  char* cursor = pool.cursor();
  {
    AllocationFailure fail(1);
    try {
      // The request needs a new block, whose allocation is made to fail. The pool may therefore
      // change its block, cursor, limit and size only once the new storage is in hand.
      pool.pool_take(static_cast<int32_t>(kBlock));
      ADD_FAILURE() << "no fatal error";
    } catch (const FatalRaised& e) {
      EXPECT_EQ(e.number, 504);
    }
  }
  EXPECT_EQ(sink.raised, Errors{504});
  EXPECT_EQ(pool.block(), block);
  EXPECT_EQ(pool.cursor(), cursor);
  EXPECT_EQ(pool.limit(), block + kBlock);
  EXPECT_EQ(pool.block_size(), kBlock);
  EXPECT_EQ(kept.get(), kMax64);
}

// The constructor obtains the first block itself, so the failure leaves through it. No pool object
// exists afterwards, and the sink is all that can be examined.
TEST(VariablePool, FailedFirstBlockIsFatal504) {
  RecordingSink sink;
  AllocationFailure fail(1);
  EXPECT_THROW(VariablePool pool(sink), FatalRaised);
  EXPECT_EQ(sink.raised, Errors{504});
}

// ---- LifetimeTagStore -------------------------------------------------------

TEST(LifetimeTagStore, IdsCountFromTheFirstIdAndDroppedTagsAreReused) {
  LifetimeTagStore tags;
  LifetimeTag* a = tags.take_lifetime_tag();
  LifetimeTag* b = tags.take_lifetime_tag();
  EXPECT_EQ(a->id, LifetimeTagStore::kFirstId);
  EXPECT_EQ(a->id, 1'073'741'824u);
  EXPECT_EQ(b->id, LifetimeTagStore::kFirstId + 1);

  a->kind = static_cast<int32_t>(TagKind::activation);
  tags.drop_lifetime_tag(a);
  // A dropped tag remains readable, because the store keeps its memory for reuse. Id 0 marks it as
  // not in use.
  EXPECT_EQ(a->id, 0u);
  EXPECT_EQ(tags.free_tags(), 1u);
  tags.drop_lifetime_tag(a);  // a second drop must not list it twice
  EXPECT_EQ(tags.free_tags(), 1u);

  LifetimeTag* c = tags.take_lifetime_tag();
  EXPECT_EQ(c, a);
  EXPECT_EQ(c->id, LifetimeTagStore::kFirstId + 2);  // ids are never reused
  EXPECT_EQ(tags.free_tags(), 0u);
  // The free list is empty and a is in use again through c, so the store must hand out a different
  // tag.
  EXPECT_NE(tags.take_lifetime_tag(), a);
}

TEST(LifetimeTagStore, CrossesBlocksAndRecyclesInReverseOrder) {
  LifetimeTagStore tags;
  const uint32_t n = LifetimeTagStore::kTagsPerBlock + 1;  // needs a second block
  std::vector<LifetimeTag*> taken;
  for (uint32_t i = 0; i < n; ++i) taken.push_back(tags.take_lifetime_tag());
  // A set drops duplicates, so a full count proves that no address was handed out twice, not even
  // across the block boundary.
  EXPECT_EQ(std::set<LifetimeTag*>(taken.begin(), taken.end()).size(), n);
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(taken[i]->id, LifetimeTagStore::kFirstId + i);

  for (LifetimeTag* t : taken) tags.drop_lifetime_tag(t);  // beyond the first stack capacity
  EXPECT_EQ(tags.free_tags(), n);
  // Free tags come back last in, first out: the first one taken is taken[n - 1], the last one
  // dropped.
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(tags.take_lifetime_tag(), taken[n - 1 - i]);
  EXPECT_EQ(tags.free_tags(), 0u);
}

TEST(LifetimeTagStore, DroppingAHeapBlockTagFreesTheBlock) {
  LifetimeTagStore tags;
  LifetimeTag* t = tags.take_lifetime_tag();
  t->kind = static_cast<int32_t>(TagKind::heap_block);
  t->block = rt_alloc(64);  // the leak checker reports it if the drop does not free it
  tags.drop_lifetime_tag(t);
  // The pointer must be cleared along with the free, or a later user of the recycled tag could
  // reach or free the old block again.
  EXPECT_EQ(t->block, nullptr);
  LifetimeTag* again = tags.take_lifetime_tag();
  EXPECT_EQ(again->kind, 0);  // a reused tag does not keep its old kind
  tags.drop_lifetime_tag(again);
}

// ---- Arrays -----------------------------------------------------------------

TEST(StaticArray, StartsZeroFilledWithItsDescriptorInPoolStorage) {
  RecordingSink sink;
  VariablePool pool(sink);
  LifetimeTagStore tags;
  pool.pool_take(1);  // leaves the cursor misaligned
  char* mark = pool.pool_mark();
  // Fills the storage with nonzero bytes before giving it back, so the zeros checked below must
  // come from creating the array and not from fresh memory.
  std::memset(pool.pool_take(4096), 0xAB, 4096);
  pool.pool_release(mark);  // the array reuses dirty storage

  // Bounds 0 to 12 are inclusive, giving 13 elements of 4 bytes, or 52 bytes of data.
  ArrayDescriptor* a = new_static_array(pool, tags, 0, 12, 4);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(ArrayDescriptor), 0u);
  EXPECT_GE(reinterpret_cast<char*>(a), mark);
  EXPECT_EQ(a->flags, 3u);
  EXPECT_EQ(a->lower_bound, 0);
  EXPECT_EQ(a->element_count, 13);
  EXPECT_EQ(a->multiplier, 1);
  ASSERT_NE(a->lifetime_tag, nullptr);
  EXPECT_EQ(a->lifetime_tag->kind, static_cast<int32_t>(TagKind::array));
  EXPECT_EQ(a->lifetime_tag->id, LifetimeTagStore::kFirstId);
  char* data = static_cast<char*>(a->data);
  EXPECT_GE(data, reinterpret_cast<char*>(a + 1));
  // The cursor stops right after the last element, so no padding follows the data. Alignment is
  // made up in front, when the next user needs it.
  EXPECT_EQ(pool.cursor(), data + 52);
  for (int i = 0; i < 52; ++i) ASSERT_EQ(data[i], 0) << "byte " << i;
  EXPECT_TRUE(sink.raised.empty());
}

// Reversed bounds would give a negative count that the unsigned check takes
// for a huge one; such an array gets no storage and rejects every subscript.
TEST(StaticArray, UnusableBoundsGiveAnArrayWithoutStorage) {
  struct Case {
    int32_t lower, upper, element_size, error;
  };
  // 5 to 2 would give a count of -2 and 1 to 0 a count of 0; both report error 9. 0 to 1000000000
  // with 8-byte elements would need 8000000008 bytes, beyond 32 bits, and reports error 7.
  const Case cases[] = {{5, 2, 4, 9}, {1, 0, 4, 9}, {0, 1'000'000'000, 8, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lower << " to " << c.upper);
    RecordingSink sink;
    VariablePool pool(sink);
    LifetimeTagStore tags;
    ArrayDescriptor* a = new_static_array(pool, tags, c.lower, c.upper, c.element_size);
    EXPECT_EQ(sink.raised, Errors{c.error});
    EXPECT_EQ(a->flags, 0u);
    EXPECT_EQ(a->lower_bound, 2'147'483'647);
    // With a count of 0 the unsigned check has no offset it can accept, so the array needs no
    // special case on access.
    EXPECT_EQ(a->element_count, 0);
    EXPECT_EQ(a->multiplier, 0);
    // Leaves room for the descriptor and its alignment but not for element data.
    EXPECT_LT(pool.cursor() - pool.block(), 64);  // no storage was taken

    RecordingSink access;
    for (long double subscript : {0.0L, 2.0L, 5.0L}) {
      // Store and read each report error 9, which makes six errors for three subscripts. A bad
      // subscript is reported even while an earlier error is pending.
      store_element<int32_t>(access, *a, subscript, 77);
      EXPECT_EQ(read_element<int32_t>(access, *a, subscript), 0);
    }
    EXPECT_EQ(access.raised, (Errors{9, 9, 9, 9, 9, 9}));
  }
}

TEST(StaticArray, CheckIndexComparesUnsigned) {
  struct Case {
    int32_t offset, count, result;
    bool error;
  };
  // Taken as unsigned, -1 becomes 4294967295 and kMin32 becomes 2147483648. Both exceed 13, so a
  // single comparison rejects offsets below and above the range. A rejected offset yields 0.
  const Case cases[] = {
      {12, 13, 12, false}, {0, 13, 0, false},     {13, 13, 0, true},
      {-1, 13, 0, true},   {kMin32, 13, 0, true}, {0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count);
    RecordingSink sink;
    EXPECT_EQ(check_index(sink, c.offset, c.count), c.result);
    EXPECT_EQ(sink.raised, c.error ? Errors{9} : Errors{});
  }
}

// Subscripts round half to even, then are checked against the bounds. A
// subscript beyond 32 bits must not wrap onto a valid element.
TEST(StaticArray, ElementAddressRoundsAndChecksTheSubscript) {
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  struct Case {
    int32_t lower, upper;
    long double subscript;
    int32_t offset;  // -1: out of range
  };
  // 12.5 rounds to the even 12 and is accepted, while 13.5 rounds to 14 and is not. 4294967301 is
  // 2^32 + 5 and would hit element 5 if cut to 32 bits. With lower bound -3, subscript 2147483647
  // would overflow a 32-bit subtraction of the bound.
  const Case cases[] = {
      {0, 12, 0.5L, 0},           {0, 12, 12.0L, 12},         {0, 12, 12.5L, 12},
      {0, 12, 13.5L, -1},         {0, 12, 13.0L, -1},         {0, 12, -0.5L, 0},
      {0, 12, -0.51L, -1},        {0, 12, 2.5L, 2},           {0, 12, 3.5L, 4},
      {0, 12, nan, -1},           {0, 12, inf, -1},           {0, 12, -inf, -1},
      {0, 12, 4294967296.0L, -1}, {0, 12, 4294967301.0L, -1}, {0, 12, 1e30L, -1},
      {-3, 3, -3.0L, 0},          {-3, 3, 3.0L, 6},           {-3, 3, 4.0L, -1},
      {-3, 3, -4.0L, -1},         {-3, 3, 2147483647.0L, -1}, {-3, 3, -2147483648.0L, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lower << " to " << c.upper << " at " << c.subscript);
    RecordingSink sink;
    VariablePool pool(sink);
    LifetimeTagStore tags;
    ArrayDescriptor* a = new_static_array(pool, tags, c.lower, c.upper, 8);
    char* at = element_address(sink, *a, c.subscript, 8);
    char* data = static_cast<char*>(a->data);
    if (c.offset < 0) {
      // A rejected subscript still yields a usable address, that of the first element, so callers
      // must consult the sink to learn of the error.
      EXPECT_EQ(at, data);
      EXPECT_EQ(sink.raised, Errors{9});
    } else {
      EXPECT_EQ(at, data + 8 * c.offset);
      EXPECT_TRUE(sink.raised.empty());
    }
  }
}

// Whole-number subscripts and positions take a quick path; every value must
// give exactly what the general rounding gives, errors included.
TEST(StaticArray, QuickPathsAgreeWithTheGeneralRounding) {
  // Mixes whole numbers, ties and limits. 0.49999997f is the largest float below 0.5: adding 0.5
  // in single precision and cutting off the fraction would give 1 instead of 0. 2147483520 is the
  // largest float below 2^31.
  const float values[] = {0.0f,     -0.0f,   1.0f,       12.0f,     13.0f,       -1.0f,
                          2.5f,     3.5f,    -0.5f,      12.5f,     0.49999997f, 2147483520.0f,
                          -2147483648.0f,    2147483648.0f,         1e30f,       -1e30f,
                          std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::denorm_min()};
  // The bounds move the same values in and out of range: -1 is valid from -3 but not from 0, and 0
  // is not valid from 1.
  for (const int32_t lower : {0, -3, 1}) {
    RecordingSink quick_sink, general_sink;
    VariablePool pool(quick_sink);
    LifetimeTagStore tags;
    ArrayDescriptor* a = new_static_array(pool, tags, lower, 12, 4);
    for (const float v : values) {
      SCOPED_TRACE(testing::Message() << "lower " << lower << ", subscript " << v);
      // Both lists start empty for each value, so a difference in errors points to the value named
      // in the trace.
      quick_sink.raised.clear();
      general_sink.raised.clear();
      // The same value goes in once as float and once as long double. Float to long double is
      // exact, so a difference can come only from the path taken.
      EXPECT_EQ(element_address(quick_sink, *a, v, 4),
                element_address(general_sink, *a, static_cast<long double>(v), 4));
      EXPECT_EQ(quick_sink.raised, general_sink.raised);
      EXPECT_EQ(round_to_integer(static_cast<double>(v)),
                round_to_integer(static_cast<long double>(v)));
    }
  }
}

// Gives each test an array of 13 floats holding 1.5 * i + 1, from 1.0 at index 0 to 19.0 at index
// 12. The values all differ, so a read from the wrong element shows. A byte copy taken after
// filling serves to detect stray writes.
class FacetArray : public testing::Test {
 protected:
  void SetUp() override {
    array = new_static_array(pool, tags, 0, 12, 4);
    for (int i = 0; i < 13; ++i) store_element<float>(sink, *array, i, 1.5f * i + 1);
    ASSERT_TRUE(sink.raised.empty());
    std::memcpy(before, array->data, sizeof before);
  }
  bool unchanged() const { return std::memcmp(before, array->data, sizeof before) == 0; }

  // Must stay above pool, which is constructed from it: members are initialized in order of
  // declaration.
  RecordingSink sink;
  VariablePool pool{sink};
  LifetimeTagStore tags;
  ArrayDescriptor* array = nullptr;
  // The size must match 13 elements of 4 bytes, since both the copy and the comparison take their
  // length from it.
  char before[52];
};

TEST_F(FacetArray, OutOfRangeStoreChangesNothingAndReadYieldsTheFirstElement) {
  // Subscript 13 resolves to the first element's address, so a store that went ahead despite the
  // error would overwrite element 0.
  store_element<float>(sink, *array, 13.0L, -9.0f);
  EXPECT_EQ(sink.raised, Errors{9});
  EXPECT_TRUE(unchanged());

  RecordingSink reader;
  EXPECT_EQ(read_element<float>(reader, *array, -1.0L), 1.0f);
  EXPECT_EQ(reader.raised, Errors{9});
  EXPECT_EQ(read_element<float>(reader, *array, 12.0L), 19.0f);  // reads go on regardless
}

TEST_F(FacetArray, StoreIsSkippedWhileAnErrorIsPending) {
  // 62 is not in the fatal range, so the call returns. Subscript 5 is valid, which leaves the
  // pending error as the one reason to skip the store.
  sink.raise_error(62);  // an earlier failure of the same statement
  store_element<float>(sink, *array, 5.0L, -9.0f);
  EXPECT_TRUE(unchanged());
  EXPECT_EQ(sink.raised, Errors{62});
}

// ---- Rounding -----------------------------------------------------------------

struct RoundCase {
  // Held in the widest type so that one table serves float, double and extended tests through a
  // cast.
  long double value;
  int64_t expected;
};

// Values every variant holds exactly (2.4999 only approximately, still below 2.5).
const RoundCase kCommonCases[] = {
    {0.5L, 0},   {1.5L, 2},    {2.5L, 2},    {3.5L, 4},   {-0.5L, 0},  {-1.5L, -2},
    {-2.5L, -2}, {2.4999L, 2}, {81.0L, 81},  {85.5L, 86}, {86.5L, 86}, {0.0L, 0},
    {-0.0L, 0},  {0.75L, 1},   {-0.75L, -1}, {-0.25L, 0}, {1e-30L, 0}, {-1e-30L, 0},
};

void expect_float_rounding() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const RoundCase& c : kCommonCases) {
    EXPECT_EQ(round_to_int32(static_cast<float>(c.value)), c.expected) << c.value;
  }
  // From 2^22 to 2^23 neighbouring floats are 0.5 apart, so these are the largest ties a float can
  // hold: 4194304.5 goes down to an even number, 8388607.5 goes up to 8388608.
  const struct {
    float value;
    int32_t expected;
  } cases[] = {
      {4194304.5f, 4194304},
      {4194305.5f, 4194306},
      {8388607.5f, 8388608},
      {2147483520.0f, 2147483520},
      {2147483648.0f, kMin32},
      {-2147483648.0f, kMin32},
      {-2147483520.0f, -2147483520},
      {3e9f, kMin32},
      {-3e9f, kMin32},
      {nan, kMin32},
      {inf, kMin32},
      {-inf, kMin32},
  };
  for (const auto& c : cases) EXPECT_EQ(round_to_int32(c.value), c.expected) << c.value;
}

void expect_double_rounding() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const RoundCase& c : kCommonCases) {
    EXPECT_EQ(round_to_int32(static_cast<double>(c.value)), c.expected) << c.value;
  }
  // The range applies to the rounded result. 2147483647.4 becomes 2147483647 and fits,
  // 2147483647.5 becomes 2147483648 and does not, and -2147483648.5 ties to the even -2147483648
  // and fits.
  const struct {
    double value;
    int32_t expected;
  } cases[] = {
      {2147483647.4, 2147483647},
      {2147483646.5, 2147483646},
      {2147483647.5, kMin32},
      {2147483648.0, kMin32},
      {-2147483647.5, -2147483648},
      {-2147483647.4, -2147483647},
      {-2147483648.5, -2147483648},
      {-2147483646.5, -2147483646},
      {4503599627370495.5, kMin32},
      {1e300, kMin32},
      {nan, kMin32},
      {-inf, kMin32},
      {inf, kMin32},
  };
  for (const auto& c : cases) EXPECT_EQ(round_to_int32(c.value), c.expected) << c.value;
}

void expect_extended_rounding() {
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  for (const RoundCase& c : kCommonCases) {
    EXPECT_EQ(round_to_integer(c.value), c.expected) << c.value;
  }
  const RoundCase cases[] = {
      {2147483648.5L, 2147483648},
      {4611686018427387904.5L, 4611686018427387904},
      {4611686018427387905.5L, 4611686018427387906},
      {9223372036854775806.5L, 9223372036854775806},
      {9223372036854775807.0L, kMax64},
      {9223372036854775807.5L, kMin64},  // rounds to 2^63, out of range
      {-9223372036854775806.5L, -9223372036854775806},
      {-9223372036854775808.0L, kMin64},
      {-1e19L, kMin64},
      {1e19L, kMin64},
      {nan, kMin64},
      {inf, kMin64},
      {-inf, kMin64},
  };
  for (const RoundCase& c : cases) EXPECT_EQ(round_to_integer(c.value), c.expected) << c.value;
}

TEST(Rounding, NearestTiesToEvenIndefiniteOutOfRange) {
  // 9223372036854775807.5 needs 63 bits before the point and one after it. With a narrower long
  // double the literals themselves would be rounded and the expected values would no longer apply.
  static_assert(std::numeric_limits<long double>::digits >= 64, "extended precision expected");
  expect_float_rounding();
  expect_double_rounding();
  expect_extended_rounding();
}

// The rule may not lean on the rounding mode, and an out-of-range value must
// not reach a conversion that raises the invalid-operation flag.
TEST(Rounding, SameResultsUnderEveryRoundingModeWithoutInvalidOperation) {
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST}) {
    SCOPED_TRACE(testing::Message() << "rounding mode " << mode);
    ASSERT_EQ(std::fesetround(mode), 0);
    // Exception flags stay set until cleared, so leftovers from earlier work would be blamed on
    // the rounding functions. The inexact flag is not tested, since narrowing a value such as
    // 2.4999 can set it.
    std::feclearexcept(FE_ALL_EXCEPT);
    expect_float_rounding();
    expect_double_rounding();
    expect_extended_rounding();
    const int raised = std::fetestexcept(FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO);
    // The mode outlives the test body, so it is put back before the check, and later tests run
    // with the default rounding.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(raised, 0);
  }
}

// ---- ProcedureActivation ------------------------------------------------------

class Procedure : public testing::Test {
 protected:
  // The sink and the low memory image come first because the string store and the pool are built
  // from them, and members are destroyed in reverse order.
  RecordingSink sink;
  LowMemoryImage low;
  StringStore strings{sink, low};
  VariablePool pool{sink};
  LifetimeTagStore tags;
};

// Every call gets fresh zeroed locals at the same place, and the exit gives
// back the pool, the tag and the string descriptors.
TEST_F(Procedure, ManyCallsDoNotGrowThePool) {
  pool.pool_take(17);  // the main routine's variables
  char* entry = pool.cursor();
  uint64_t descriptors = 0;  // free after the first call; later calls must reuse them
  uint64_t heap_used = 0;
  char* first_local = nullptr;
  for (int call = 0; call < 1000; ++call) {
    {
      // The enclosing braces stand for the procedure body: the destructor at their end is the
      // procedure exit.
      ProcedureActivation proc(pool, tags, strings);
      PoolVar<int16_t> count = proc.local<int16_t>();
      PoolVar<double> sum = proc.local<double>();
      RtString* text = proc.string_local();
      if (call == 0) first_local = count.address();
      ASSERT_EQ(count.address(), first_local);
      // The storage is the same as in the call before, which left a nonzero count there: call 0
      // stores 1, and call 1 must read 0 again.
      ASSERT_EQ(count.get(), 0);
      ASSERT_EQ(sum.get(), 0.0);
      ASSERT_EQ(text->length, 0);
      ASSERT_FALSE(text->temporary);
      ASSERT_EQ(proc.lifetime_tag()->kind, static_cast<int32_t>(TagKind::activation));
      count.set(static_cast<int16_t>(call + 1));
      sum.set(call + 0.5);
      // Taken before the literal is made, so the release covers temporaries of this statement. The
      // local string keeps its value until the procedure exits.
      const uint32_t mark = strings.temporaries_mark();
      strings.assign_string(text, strings.literal_cstring("locals"));
      strings.release_temporaries(mark);  // the statement end
    }
    ASSERT_EQ(pool.cursor(), entry);
    if (call == 0) {
      descriptors = strings.stats().free_descriptors;
      heap_used = strings.stats().heap_used;
    }
  }
  EXPECT_EQ(pool.block_size(), kBlock);
  EXPECT_EQ(strings.stats().free_descriptors, descriptors);
  EXPECT_EQ(strings.stats().heap_used, heap_used);
  // A thousand calls leave one free tag, so each call took the tag that the call before had
  // dropped.
  EXPECT_EQ(tags.free_tags(), 1u);
  EXPECT_TRUE(sink.raised.empty());
}

TEST_F(Procedure, ExitDropsTheTagAndGivesBackLocatorsMadeDuringTheCall) {
  const uint32_t limit = strings.low_area_locator_limit();
  // Declared outside the inner scope so that the tag can be examined after the activation is gone.
  const LifetimeTag* tag = nullptr;
  {
    ProcedureActivation proc(pool, tags, strings);
    tag = proc.lifetime_tag();
    EXPECT_NE(tag->id, 0u);
    strings.new_low_string(8, false);  // a permanent low string takes a locator
    EXPECT_LT(strings.low_area_locator_limit(), limit);
  }
  EXPECT_EQ(tag->id, 0u);
  EXPECT_EQ(strings.low_area_locator_limit(), limit);
}

TEST_F(Procedure, ExitAfterANewBlockOpenedFreesTheWholeBlock) {
  char* outer = pool.pool_take(8);
  {
    ProcedureActivation proc(pool, tags, strings);
    pool.pool_take(static_cast<int32_t>(kBlock));
    // outer is the first allocation and so equals the start of the first block, which makes this a
    // test that a new block was opened.
    ASSERT_NE(pool.block(), outer);
  }
  // The position at entry lies in the abandoned block, so the exit cannot return to it and empties
  // the current block instead.
  EXPECT_EQ(pool.cursor(), pool.block());
}

}  // namespace
}  // namespace stl2wrl
