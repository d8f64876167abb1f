/*
 * Exercises the string store through its public calls and reads back both the bytes and the
 * bookkeeping: offsets, list counts, heap size and the temporaries mark. FreshStore joins a store
 * with its error recorder and low memory image; it is the base of the fixture and also a local
 * object where a test needs a new layout per case. The exact offsets rest on one layout rule: a
 * new heap string is followed by 32 spare bytes, a low-area string by none. A fatal error leaves
 * the store as an exception, which the exhaustion tests catch. The last part runs random
 * statements on the store and on plain std::string models side by side and compares the two after
 * each statement.
 */
#include "runtime/values/string_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/values/allocation.h"

namespace stl2wrl {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Carries the number out of the store by unwinding, so code after a fatal raise_error call does
// not run, just as when the call does not return.
struct FatalError {
  int32_t number;
};

// Records every number; fatal ones throw, since in production they never return.
class FakeErrors final : public ErrorSink {
 public:
  // The number is recorded before the throw, so `raised` holds it even when a test catches the
  // exception. Error 5 from char_from_code comes back to the caller; 508 unwinds.
  void raise_error(int32_t number) override {
    raised.push_back(number);
    if (number >= 500) throw FatalError{number};
  }
  // Stays true once a number is recorded, until a test clears `raised` itself.
  bool error_pending() const override { return !raised.empty(); }
  std::vector<int32_t> raised;
};

// Copies by the stored length, so zero bytes count as text, and the copy stays valid when the
// store later moves or frees the original.
std::string text_of(const RtString* s) {
  return std::string(view(*s));
}

// Offsets into the low string area, such as 256 for its first string, are counted from this
// address.
char* low_segment(LowMemoryImage& low_memory) {
  return reinterpret_cast<char*>(low_memory.data() + LowMemoryImage::kLowStringAreaOffset);
}

// (length, text offset) of the locator at `offset` in the low string area.
std::pair<int, int> locator_at(LowMemoryImage& low_memory, uint32_t offset) {
  // Both halves are 16-bit with the low byte first: the bytes 13, 0, 1, 1 give length 13 and
  // offset 1 + 256 = 257.
  const uint8_t* p = low_memory.data() + LowMemoryImage::kLowStringAreaOffset + offset;
  return {p[0] | p[1] << 8, p[2] | p[3] << 8};
}

// A store of its own, for tests that need a fresh layout per case.
struct FreshStore {
  // Room is taken first and filled afterwards. The source lies outside the store's heap, so a
  // compaction inside new_string cannot move it before the copy.
  RtString* make(const std::string& text, bool temporary) {
    RtString* s = store.new_string(static_cast<int32_t>(text.size()), temporary);
    std::copy(text.begin(), text.end(), s->text);
    return s;
  }
  // The bytes are borrowed: they must outlive the literal.
  RtString* literal(std::string_view text) {
    return store.literal_string(text.data(), static_cast<int32_t>(text.size()));
  }
  std::size_t at(const RtString* s) const {
    // Measured from the heap start as it is now, so an offset can still be compared after the heap
    // was replaced by a larger one.
    return static_cast<std::size_t>(s->text - store.heap_start());
  }
  std::size_t low_at(const RtString* s) {
    return static_cast<std::size_t>(s->text - low_segment(low_memory));
  }
  // The string's locator holds its current length and place.
  void expect_locator_matches(const RtString* s) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // line.
    ASSERT_NE(s->locator, nullptr);
    EXPECT_EQ(locator_at(low_memory, s->locator_offset),
              std::make_pair(s->length, static_cast<int>(low_at(s))));
  }

  // Declared ahead of the store because members are built in this order: the store's constructor
  // is handed both objects and can already raise an error.
  FakeErrors errors;
  LowMemoryImage low_memory;
  StringStore store{errors, low_memory};
};

// gtest builds a new fixture object for each test, so a test here begins with an empty heap and a
// temporaries mark of 1.
class StringStoreTest : public ::testing::Test, protected FreshStore {};

TEST_F(StringStoreTest, StartsWithTheTwoSharedLowAreaStrings) {
  RtString* empty = store.shared_empty_string();
  RtString* space = store.shared_space_string();
  EXPECT_EQ(text_of(empty), "");
  EXPECT_EQ(text_of(space), " ");
  for (RtString* s : {empty, space}) {
    EXPECT_TRUE(s->in_low_area);
    EXPECT_FALSE(s->temporary);
    // The empty string takes no bytes, so the space begins at the same offset 256 and the area is
    // used up to 257.
    EXPECT_EQ(low_at(s), 256u);
  }
  // Locators are 4 bytes each and are handed out downwards from the top of the area: 65,524, then
  // 65,520. The lowest one in use is also the limit that strings may not pass.
  EXPECT_EQ(empty->locator_offset, 65'524);
  EXPECT_EQ(space->locator_offset, 65'520);
  expect_locator_matches(empty);
  expect_locator_matches(space);
  const StringStore::Stats stats = store.stats();
  EXPECT_EQ(stats.low_used, 257u);
  EXPECT_EQ(stats.low_limit, 65'520u);
  EXPECT_EQ(stats.low_list_count, 2u);
  EXPECT_EQ(stats.heap_used, 0u);
  EXPECT_EQ(stats.heap_size, 1'048'576u);
  // An empty temporaries list counts 1, not 0; later tests compare the mark with 1 for this
  // reason.
  EXPECT_EQ(stats.temp_count, 1u);
  EXPECT_EQ(stats.temp_capacity, 65'535u);
}

TEST_F(StringStoreTest, LiteralsBorrowTheirBytes) {
  // Holds a, zero, c and the terminator. The counted literal takes three bytes, while the C-string
  // form stops at the first zero and has length 1.
  const char bytes[] = "a\0c";
  RtString* counted = store.literal_string(bytes, 3);
  RtString* terminated = store.literal_cstring(bytes);
  RtString* none = store.literal_cstring(nullptr);
  EXPECT_EQ(counted->text, bytes);
  EXPECT_EQ(counted->length, 3);
  EXPECT_EQ(terminated->length, 1);
  EXPECT_EQ(none->length, 0);
  for (RtString* s : {counted, terminated, none}) {
    EXPECT_TRUE(s->read_only);
    EXPECT_TRUE(s->temporary);
  }
  // The empty list counts 1 and the three literals are listed as temporaries, but they take no
  // heap bytes.
  EXPECT_EQ(store.temporaries_mark(), 4u);
  EXPECT_EQ(store.stats().heap_used, 0u);
}

TEST_F(StringStoreTest, TemporaryAssignedToVariableHandsItsTextOver) {
  RtString* var = store.new_string(0, false);
  const uint32_t mark = store.temporaries_mark();
  RtString* temp = make("hel\0lo"s, true);
  char* const text = temp->text;
  const int32_t temp_slot = temp->list_index;
  // Read after both strings exist, so the difference below comes from the assignment alone.
  const uint64_t free_before = store.stats().free_descriptors;

  EXPECT_EQ(store.assign_string(var, temp), var);
  EXPECT_EQ(var->text, text);  // no bytes moved
  EXPECT_EQ(text_of(var), "hel\0lo"s);
  // The variable takes over the list slot along with the text. The slot belongs to the place in
  // the heap, and its own older slot is left dead.
  EXPECT_EQ(var->list_index, temp_slot);
  EXPECT_FALSE(var->temporary);
  EXPECT_EQ(store.temporaries_mark(), mark);
  EXPECT_EQ(store.stats().free_descriptors, free_before + 1);
  // Freed descriptors come back last in, first out. Getting `temp` here shows that its descriptor,
  // not the variable's, went back to the free ones.
  EXPECT_EQ(store.new_string(0, true), temp);  // the most recently freed descriptor comes back
}

TEST_F(StringStoreTest, LiteralAssignedToVariableIsCopied) {
  RtString* var = store.new_string(0, false);
  const uint32_t mark = store.temporaries_mark();
  const std::string bytes = "abc";
  store.assign_string(var, literal(bytes));
  // A literal's bytes belong to the caller and are read-only, so they cannot be handed over as a
  // heap temporary's are.
  EXPECT_NE(var->text, bytes.data());
  EXPECT_EQ(text_of(var), "abc");
  EXPECT_EQ(store.temporaries_mark(), mark);  // the literal is consumed
}

TEST_F(StringStoreTest, AssigningAStringToItselfKeepsIt) {
  RtString* var = make("abc", false);
  char* const text = var->text;
  EXPECT_EQ(store.assign_string(var, var), var);
  // The source is also the destination: releasing or moving the text before reading it would lose
  // it, so the pointer must stay as it was.
  EXPECT_EQ(var->text, text);
  EXPECT_EQ(text_of(var), "abc");
}

TEST_F(StringStoreTest, FixedLengthDestinationIsCutOrPaddedWithSpaces) {
  struct Case {
    std::string source;
    std::string expected;
  };
  // Two different halves tell which end is cut: 80 bytes of it are the 50 x and the first 30 y.
  const std::string hundred = std::string(50, 'x') + std::string(50, 'y');
  const Case cases[] = {
      {hundred, hundred.substr(0, 80)},
      {"abc", "abc" + std::string(77, ' ')},
      {std::string(80, 'z'), std::string(80, 'z')},
      {"", std::string(80, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.size());
    char storage[82] = {};
    storage[0] = storage[81] = '#';  // guards either side of the variable
    // The variable covers bytes 1 to 80 of the 82, so a write one byte too far on either side hits
    // a guard.
    RtString* fixed = store.new_fixed_string(storage + 1, 80, false);
    const uint32_t mark = store.temporaries_mark();
    EXPECT_EQ(store.assign_string(fixed, make(c.source, true)), fixed);
    EXPECT_EQ(fixed->text, storage + 1);
    EXPECT_EQ(fixed->length, 80);
    EXPECT_EQ(std::string(storage + 1, 80), c.expected);
    EXPECT_EQ(storage[0], '#');
    EXPECT_EQ(storage[81], '#');
    EXPECT_EQ(store.temporaries_mark(), mark);  // the source is consumed
    // `storage` ends with this pass of the loop, so the descriptor pointing into it must not stay
    // behind.
    store.release_string(fixed);
  }
}

TEST_F(StringStoreTest, FixedLengthTemporaryIsCopiedNotHandedOver) {
  char storage[4] = {'w', 'x', 'y', 'z'};
  RtString* var = store.new_string(0, false);
  // The storage is the caller's array. Handing it over would leave an ordinary variable pointing
  // outside the heap, so being temporary is not enough for a hand-over.
  RtString* fixed = store.new_fixed_string(storage, 4, true);
  EXPECT_TRUE(fixed->temporary);
  EXPECT_EQ(fixed->locator, nullptr);
  store.assign_string(var, fixed);
  EXPECT_NE(var->text, storage);
  EXPECT_EQ(text_of(var), "wxyz");
  // The mark is that of an empty list again: the fixed temporary was consumed although its text
  // was copied.
  EXPECT_EQ(store.temporaries_mark(), 1u);
}

TEST_F(StringStoreTest, ShorterSourceIsCopiedInPlace) {
  RtString* var = make("0123456789", false);
  char* const text = var->text;
  store.assign_string(var, literal("abc"));
  // Ten bytes are already there, so three fit without a new place; the text keeps its address and
  // only the length falls.
  EXPECT_EQ(var->text, text);
  EXPECT_EQ(text_of(var), "abc");
}

// Two 10-byte strings: the first has 32 spare bytes before the second.
TEST(StringStoreLayoutTest, GrowingStringStaysWhileItFitsBeforeTheNext) {
  struct Case {
    int length;
    std::size_t expected_at;
    std::size_t expected_used;
  };
  // a takes 0 to 10 plus 32 spare bytes, b starts at 42, and 52 + 32 = 84 bytes are used. 42 bytes
  // just reach b, so a stays. 43 do not, so a moves to 84 and ends the heap at 127, this time with
  // no spare bytes after it.
  const Case cases[] = {{42, 0, 84}, {43, 84, 84 + 43}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    FreshStore f;
    RtString* a = f.make("aaaaaaaaaa", false);
    RtString* b = f.make("bbbbbbbbbb", false);
    const std::string longer(c.length, 'L');
    f.store.assign_string(a, f.literal(longer));
    EXPECT_EQ(f.at(a), c.expected_at);
    EXPECT_EQ(text_of(a), longer);
    EXPECT_EQ(text_of(b), "bbbbbbbbbb");
    EXPECT_EQ(f.store.stats().heap_used, c.expected_used);
  }
}

TEST_F(StringStoreTest, LastStringGrowsInPlaceUpToTheHeapEndWithoutSpareBytes) {
  make("a", false);
  RtString* last = make("b", false);
  const std::string big(500'000, 'G');
  store.assign_string(last, literal(big));
  // The first string takes 1 + 32 bytes, so the last one starts at 33. Growing there adds no
  // second spare area: the used count is exactly 33 + 500,000.
  EXPECT_EQ(at(last), 33u);
  EXPECT_EQ(store.stats().heap_used, 33u + 500'000u);
  EXPECT_EQ(text_of(last), big);
}

// A variable handed the text of an older temporary is followed only by its
// own abandoned entry; it grows where it stands and the list is cut back.
TEST_F(StringStoreTest, StringFollowedOnlyByDeadEntriesGrowsInPlace) {
  make("aaaa", false);
  RtString* temp = make("tt", true);
  RtString* var = store.new_string(0, false);
  store.assign_string(var, temp);
  // "aaaa" takes 4 + 32 bytes, so the temporary stood at 36, in slot 1. The variable, made later
  // in slot 2, now owns slot 1, and slot 2 is dead but still counted.
  ASSERT_EQ(at(var), 36u);
  ASSERT_EQ(store.stats().heap_list_count, 3u);
  const std::string longer(100, 'v');
  store.assign_string(var, literal(longer));
  EXPECT_EQ(at(var), 36u);
  EXPECT_EQ(text_of(var), longer);
  // The dead slot 2 is dropped, leaving the variable last in the list. It may then grow freely,
  // and the heap ends right behind it at 36 + 100.
  EXPECT_EQ(store.stats().heap_list_count, 2u);
  EXPECT_EQ(store.stats().heap_used, 136u);
}

TEST_F(StringStoreTest, ReleasingMovesUsedBackBehindTheLastLiveString) {
  RtString* a = make(std::string(10, 'a'), false);
  RtString* b = make(std::string(20, 'b'), false);
  RtString* c = make(std::string(5, 'c'), false);
  // The strings start at 0, 42 and 94, each taking its length plus 32, so the end is 94 + 5 + 32 =
  // 131.
  ASSERT_EQ(store.stats().heap_used, 131u);
  store.release_string(b);
  EXPECT_EQ(store.stats().heap_used, 131u);  // c still ends the heap
  store.release_string(c);
  // Releasing the last string also passes over b, which was already dead, so the end falls from
  // 131 straight to a's 10 + 32.
  EXPECT_EQ(store.stats().heap_used, 42u);
  EXPECT_EQ(store.stats().heap_list_count, 1u);
  EXPECT_EQ(text_of(a), std::string(10, 'a'));
  store.release_string(a);
  EXPECT_EQ(store.stats().heap_used, 0u);
  EXPECT_EQ(store.stats().heap_list_count, 0u);
}

// The statement cycle of the program: a temporary made and released at the
// statement end. A leaked descriptor or a `used` that does not come back
// would soon need an allocation, which fails here.
TEST_F(StringStoreTest, NewestTemporaryCycleNeverAllocates) {
  const uint32_t mark = store.temporaries_mark();
  // Armed after the store is built, so start-up has its memory and the loop must live on what the
  // store already holds.
  AllocationFailure no_allocation(1);
  for (int i = 0; i < 200'000; ++i) {
    RtString* s = store.new_string(i % 100, true);
    // release_temporaries gives its second argument back unchanged. The string is already released
    // at this point, so only the pointer is compared and the text is not read.
    EXPECT_EQ(store.release_temporaries(mark, s), s);
  }
  EXPECT_EQ(store.stats().heap_used, 0u);
  EXPECT_EQ(store.temporaries_mark(), mark);
}

TEST_F(StringStoreTest, ReleaseTemporariesEmptiesTheListDownToTheMark) {
  RtString* var = make("keep", false);
  const uint32_t mark = store.temporaries_mark();
  EXPECT_EQ(store.release_temporaries(mark, 7), 7);  // nothing listed: nothing happens
  EXPECT_EQ(store.temporaries_mark(), mark);

  const uint64_t free_before = store.stats().free_descriptors;
  RtString* t1 = make("one", true);
  RtString* t2 = literal("two");
  RtString* t3 = make("three", true);
  // t1, t2 and t3 hold three neighbouring slots. Freeing the middle one cannot lower the count,
  // because t3 above it still needs its slot.
  store.release_string(t2);  // a hole under the top
  EXPECT_EQ(store.temporaries_mark(), mark + 3);
  store.release_string(t3);  // the count drops past the hole
  EXPECT_EQ(store.temporaries_mark(), mark + 1);

  // A nested mark, as taken by a called procedure: releasing down to it must leave t1, listed
  // below it, alone.
  const uint32_t inner = store.temporaries_mark();
  make("inner", true);
  EXPECT_EQ(store.release_temporaries(inner, -1), -1);
  EXPECT_EQ(store.temporaries_mark(), inner);
  EXPECT_EQ(text_of(t1), "one");

  store.release_temporaries(mark, 0);
  EXPECT_EQ(store.temporaries_mark(), mark);
  EXPECT_EQ(store.stats().free_descriptors, free_before + 3);  // t1, t2, t3; inner reused one
  EXPECT_EQ(text_of(var), "keep");
  // Only "keep" is left, with its 4 bytes and 32 spare ones.
  EXPECT_EQ(store.stats().heap_used, 36u);
}

// a(10) at 0, e(10) at 42, a dead 600,000-byte string, c(10) far behind.
// Making room compacts: e stays behind a 32-byte gap and moves behind a
// 33-byte one; c is always moved down.
TEST(StringStoreLayoutTest, CompactionMovesOnlyStringsBehindGapsOfMoreThan32Bytes) {
  struct Case {
    int a_length;
    std::size_t e_at;
  };
  // With 10 bytes in a the gap up to e at 42 is 32 bytes and e stays; with 9 it is 33 and e moves
  // down to 9. The following strings are then packed without gaps, at 10 and 20 bytes past e.
  const Case cases[] = {{10, 42}, {9, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a_length);
    FreshStore f;
    RtString* a = f.make(std::string(10, 'a'), false);
    RtString* e = f.make(std::string(10, 'e'), false);
    RtString* big = f.store.new_string(600'000, false);
    RtString* far = f.make(std::string(10, 'f'), false);
    const std::string shorter(c.a_length, 'a');
    f.store.assign_string(a, f.literal(shorter));  // shrinks where it stands
    f.store.release_string(big);

    // Before this call 600,158 bytes are used, leaving 448,418 of 1,048,576. The request does not
    // fit until compaction takes back the dead string's space.
    RtString* fresh = f.store.new_string(500'000, true);
    EXPECT_EQ(f.at(a), 0u);
    EXPECT_EQ(f.at(e), c.e_at);
    EXPECT_EQ(f.at(far), c.e_at + 10);
    EXPECT_EQ(f.at(fresh), c.e_at + 20);
    EXPECT_EQ(text_of(a), shorter);
    EXPECT_EQ(text_of(e), std::string(10, 'e'));
    EXPECT_EQ(text_of(far), std::string(10, 'f'));
    EXPECT_EQ(f.store.stats().heap_size, 1'048'576u);
  }
}

// a(100,000) at 0, a dead 800,000-byte string, c(5): after compaction 100,005
// bytes are in use, so a request of n bytes grows the heap exactly when
// (n + 32) + 2 * 100,005 + 32 reaches 1,048,576.
TEST(StringStoreLayoutTest, HeapGrowsOnlyWhenCompactionLeavesTooLittle) {
  struct Case {
    int request;
    std::size_t expected_size;
  };
  // For 848,501 the sum is 848,533 + 200,010 + 32 = 1,048,575, one short of the heap size, so the
  // heap is kept. One byte more reaches it, and the new size is the request with its 32 spare
  // bytes plus twice the old size.
  const Case cases[] = {{848'501, 1'048'576}, {848'502, 848'534 + 2 * 1'048'576}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    FreshStore f;
    std::string a_text(100'000, ' ');
    // The byte sequence repeats only after 256 places, so text shifted by a smaller distance does
    // not compare equal.
    for (std::size_t i = 0; i < a_text.size(); ++i) a_text[i] = static_cast<char>(i * 7);
    RtString* a = f.make(a_text, false);
    RtString* dead = f.store.new_string(800'000, false);
    RtString* tail = f.make("tail!", false);
    f.store.release_string(dead);

    RtString* fresh = f.store.new_string(c.request, true);
    EXPECT_EQ(f.store.stats().heap_size, c.expected_size);
    // Compaction puts the 5-byte tail directly behind a's 100,000 bytes, and the new string
    // follows it, whether or not the heap was also replaced.
    EXPECT_EQ(f.at(fresh), 100'005u);
    EXPECT_EQ(f.at(a), 0u);
    EXPECT_EQ(text_of(a), a_text);
    EXPECT_EQ(text_of(tail), "tail!");
    EXPECT_EQ(f.store.stats().heap_used, 100'005u + c.request + 32u);
  }
}

// 65,536 strings fill the list; the next one squeezes out the released ones
// and doubles the list only when at least half the capacity is still live.
TEST(StringStoreLayoutTest, FullStringListSqueezesDeadEntriesBeforeGrowing) {
  struct Case {
    int released;
    uint32_t expected_capacity;
  };
  // Releasing 32,770 leaves 32,766 live, just under half of 65,535, so squeezing is enough.
  // Releasing 1,000 leaves 64,536 live and the capacity doubles to 131,070.
  const Case cases[] = {{32'770, 65'535}, {1'000, 131'070}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.released);
    FreshStore f;
    StringStore& store = f.store;
    std::vector<RtString*> strings;
    for (int i = 0; i < 65'536; ++i) {
      // At 33 bytes apiece these strings need more than the first heap, which grows during the
      // loop. The descriptor pointers kept here stay valid; text pointers would not.
      strings.push_back(store.new_string(1, false));
      // The first byte marks which string this is, so the check below can tell kept strings from
      // one another after the squeeze.
      strings.back()->text[0] = static_cast<char>(i);
    }
    std::vector<RtString*> kept;
    for (int i = 0; i < 65'536; ++i) {
      // Release from the front, so the last string keeps the list count up.
      if (i < c.released) {
        store.release_string(strings[i]);
      } else {
        kept.push_back(strings[i]);
      }
    }
    ASSERT_EQ(store.stats().heap_list_count, 65'536u);
    RtString* next;
    if (c.expected_capacity == 65'535) {
      // The failure is armed for this one call; its scope ends before the checks.
      AllocationFailure no_allocation(1);  // squeezing alone must not allocate
      next = store.new_string(0, false);
    } else {
      next = store.new_string(0, false);
    }
    EXPECT_EQ(store.stats().heap_list_capacity, c.expected_capacity);
    EXPECT_EQ(store.stats().heap_list_count, kept.size() + 1);
    // Slots count from 0, so the new string sits directly behind the kept ones: slot 32,766 or
    // 64,536.
    EXPECT_EQ(next->list_index, static_cast<int32_t>(kept.size()));
    for (std::size_t k = 0; k < kept.size(); ++k) {
      // Squeezing closes the holes but keeps the order, and each descriptor must learn its new
      // slot.
      ASSERT_EQ(kept[k]->list_index, static_cast<int32_t>(k));
      ASSERT_EQ(kept[k]->text[0], static_cast<char>(k + c.released));
    }
  }
}

// Copying a variable may compact the heap under it. The layout: d (dead), v,
// an empty w boxed in by a 1-byte x, a dead filler and a 1-byte tail, with
// the heap all but full. Making room slides v down to 0 and puts the copy
// over v's old place, so the copy must read v where it is afterwards.
TEST(StringStoreLayoutTest, CopiesReadAVariableWhereCompactionLeftIt) {
  using Op = std::function<RtString*(StringStore&, RtString * v, RtString * w)>;
  struct Case {
    const char* name;
    Op op;
    std::function<std::string(const std::string&)> expected;
  };
  const Case cases[] = {
      {"left", [](StringStore& s, RtString* v, RtString*) { return s.left_part(v, 900); },
       [](const std::string& t) { return t.substr(0, 900); }},
      {"mid", [](StringStore& s, RtString* v, RtString*) { return s.mid_part(v, 2, 900, true); },
       [](const std::string& t) { return t.substr(1, 900); }},
      {"concat", [](StringStore& s, RtString* v, RtString*) { return s.concat_strings(v, v); },
       [](const std::string& t) { return t + t; }},
      {"upper", [](StringStore& s, RtString* v, RtString*) { return s.upper_case(v); },
       [](const std::string& t) {
         std::string up = t;
         for (char& c : up) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
         return up;
       }},
      {"assign", [](StringStore& s, RtString* v, RtString* w) { return s.assign_string(w, v); },
       [](const std::string& t) { return t; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshStore f;
    std::string text(1'000, ' ');
    // An irregular run of letters: where the copy overlaps v's old place, reading from the wrong
    // address gives visibly different text.
    for (int i = 0; i < 1'000; ++i) text[i] = static_cast<char>('a' + (i * i + i / 7) % 26);
    RtString* d = f.store.new_string(100, false);
    RtString* v = f.make(text, false);
    RtString* w = f.store.new_string(0, false);
    RtString* x = f.make("x", false);
    RtString* filler = f.store.new_string(1'047'000, false);
    RtString* tail = f.make("t", false);
    f.store.release_string(d);
    f.store.release_string(filler);
    // d takes 100 + 32 bytes. With the filler and the tail the used end is 1,048,294, so 282 bytes
    // are left and even the shortest copy here, 900 bytes, forces a compaction.
    ASSERT_EQ(f.at(v), 132u);

    RtString* result = c.op(f.store, v, w);
    EXPECT_EQ(f.at(v), 0u);
    // After compaction v ends at 1,000, w is empty, and x and the tail take one byte each, so the
    // copy starts at 1,002. That lies inside v's old range of 132 to 1,132.
    EXPECT_EQ(f.at(result), 1'002u);
    EXPECT_EQ(f.store.stats().heap_size, 1'048'576u);
    EXPECT_EQ(text_of(result), c.expected(text));
    EXPECT_EQ(text_of(v), text);
    EXPECT_EQ(text_of(x), "x");
    EXPECT_EQ(text_of(tail), "t");
  }
}

// One operation with its operand and result; the same entry is run on a variable, a temporary and
// a literal.
struct DerivedCase {
  const char* name;
  std::function<RtString*(StringStore&, RtString*)> op;
  std::string input;
  std::string expected;
  bool gives_operand;  // the result is the operand itself, whatever its kind
};

std::vector<DerivedCase> derived_cases() {
  // Changing case copies a non-empty variable or literal even if no letter changes, as the "upper
  // unchanged" entry shows. Only ASCII letters are affected; bytes from 0x80 up pass through.
  auto upper = [](StringStore& s, RtString* x) { return s.upper_case(x); };
  auto lower = [](StringStore& s, RtString* x) { return s.lower_case(x); };
  // The count is captured by value because the returned function is called long after this helper
  // has ended.
  auto left = [](int n) { return [n](StringStore& s, RtString* x) { return s.left_part(x, n); }; };
  auto right = [](int n) {
    return [n](StringStore& s, RtString* x) { return s.right_part(x, n); };
  };
  // Positions count from 1 and the range is cut to the text: start 0 with count 3 covers positions
  // 0, 1 and 2, of which two exist, giving "ab". The extreme entries guard the sum of start and
  // count against overflow.
  auto mid = [](int start, int count) {
    return [=](StringStore& s, RtString* x) { return s.mid_part(x, start, count, true); };
  };
  // The last argument says whether a count was given; with false the 0 is ignored and the text
  // runs to its end.
  auto mid_to_end = [](int start) {
    return [=](StringStore& s, RtString* x) { return s.mid_part(x, start, 0, false); };
  };
  // Only the space character is trimmed, so tabs stay. With nothing to trim the operand itself
  // comes back.
  auto trim_l = [](StringStore& s, RtString* x) { return s.trim_left(x); };
  auto trim_r = [](StringStore& s, RtString* x) { return s.trim_right(x); };
  return {
      {"upper", upper, "abcXYZ", "ABCXYZ", false},
      {"upper high bytes", upper, "a{`z\x80\xe1\xff", "A{`Z\x80\xe1\xff", false},
      {"upper unchanged", upper, "ABC", "ABC", false},
      {"upper empty", upper, "", "", true},
      {"lower", lower, "ABC@[xyz\xc1", "abc@[xyz\xc1", false},
      {"left 2", left(2), "abcdef", "ab", false},
      {"left all", left(6), "abcdef", "abcdef", true},
      {"left past end", left(99), "abcdef", "abcdef", true},
      {"left 0", left(0), "abcdef", "", false},
      {"left negative", left(-1), "abcdef", "", false},
      {"right 2", right(2), "abcdef", "ef", false},
      {"right all", right(6), "abcdef", "abcdef", true},
      {"right past end", right(10), "abcdef", "abcdef", true},
      {"right 0", right(0), "abcdef", "", false},
      {"right negative", right(-3), "abcdef", "", false},
      {"mid 0,3", mid(0, 3), "abcdef", "ab", false},
      {"mid 2,3", mid(2, 3), "abcdef", "bcd", false},
      {"mid 5,10", mid(5, 10), "abcdef", "ef", false},
      {"mid all", mid(1, 6), "abcdef", "abcdef", true},
      {"mid after end", mid(7, 1), "abcdef", "", false},
      {"mid count 0", mid(3, 0), "abcdef", "", false},
      {"mid before start", mid(-5, 3), "abcdef", "", false},
      {"mid extreme start", mid(INT_MIN, INT_MAX), "abcdef", "", false},
      {"mid extreme count", mid(-1, INT_MAX), "abcdef", "abcdef", true},
      {"mid zero bytes", mid(2, 3), "a\0b\0c"s, "\0b\0"s, false},
      {"mid of empty", mid(1, 1), "", "", true},
      {"mid to end 7", mid_to_end(7), "abcdef", "", false},
      {"mid to end 3", mid_to_end(3), "abcdef", "cdef", false},
      {"mid to end 0", mid_to_end(0), "abcdef", "abcdef", true},
      {"mid to end far", mid_to_end(INT_MAX), "abcdef", "", false},
      {"trim left", trim_l, "  ab ", "ab ", false},
      {"trim right", trim_r, "  ab ", "  ab", false},
      {"trim nothing", trim_l, "ab", "ab", true},
      {"trim all", trim_l, "   ", "", false},
      {"trim only spaces", trim_r, "\tab\t", "\tab\t", true},
  };
}

// Each operation on a variable, a reusable temporary and a literal: a
// variable is never changed, a temporary is cut where it stands, a literal is
// copied and released.
TEST_F(StringStoreTest, DerivedStringsFollowTheCopyOrReuseRule) {
  for (const DerivedCase& c : derived_cases()) {
    SCOPED_TRACE(c.name);
    const uint32_t mark = store.temporaries_mark();

    RtString* var = make(c.input, false);
    RtString* from_var = c.op(store, var);
    EXPECT_EQ(text_of(from_var), c.expected);
    EXPECT_EQ(text_of(var), c.input);
    EXPECT_EQ(from_var == var, c.gives_operand);
    // The result is either the variable itself, which is not temporary, or a new string, which
    // must be temporary so that the statement end releases it.
    EXPECT_EQ(from_var->temporary, !c.gives_operand);
    store.release_temporaries(mark, 0);

    RtString* temp = make(c.input, true);
    char* const temp_start = temp->text;
    const uint64_t used = store.stats().heap_used;
    RtString* from_temp = c.op(store, temp);
    // A reusable temporary comes back as the same descriptor even for an empty result; just its
    // start and length change.
    EXPECT_EQ(from_temp, temp);
    EXPECT_EQ(text_of(from_temp), c.expected);
    // A right or middle part may start later in the old text, but must not reach outside the bytes
    // the temporary had.
    EXPECT_GE(from_temp->text, temp_start);
    EXPECT_LE(from_temp->text + from_temp->length, temp_start + c.input.size());
    EXPECT_EQ(store.stats().heap_used, used);  // nothing new was made
    store.release_temporaries(mark, 0);

    // The literal borrows from this local string, which therefore has to live until both the
    // literal and its result are released.
    const std::string bytes = c.input;
    RtString* lit = literal(bytes);
    RtString* from_literal = c.op(store, lit);
    EXPECT_EQ(text_of(from_literal), c.expected);
    EXPECT_EQ(from_literal == lit, c.gives_operand);
    EXPECT_TRUE(from_literal->temporary);
    // The operation must not have written into the borrowed bytes, for instance by changing case
    // in place.
    EXPECT_EQ(bytes, c.input);
    store.release_string(from_literal);
    EXPECT_EQ(store.temporaries_mark(), mark);  // a copied literal left the list already
    store.release_temporaries(mark, 0);
    store.release_string(var);
  }
}

TEST_F(StringStoreTest, DerivedStringOfALowAreaTemporaryIsCopied) {
  RtString* low = store.new_low_string(4, true);
  std::memcpy(low->text, "abcd", 4);
  // A heap temporary would be cut where it stands; one in the low area is copied to the heap
  // instead and then released.
  RtString* part = store.right_part(low, 2);
  EXPECT_NE(part, low);
  EXPECT_FALSE(part->in_low_area);
  EXPECT_EQ(text_of(part), "cd");
  store.release_string(part);
  EXPECT_EQ(store.temporaries_mark(), 1u);  // the low temporary is gone too
}

TEST_F(StringStoreTest, CharFromCode) {
  struct Case {
    int32_t code;
    std::string expected;
    std::vector<int32_t> errors;
  };
  const Case cases[] = {
      {65, "A", {}}, {0, "\0"s, {}}, {255, "\xff", {}}, {256, "", {5}}, {-1, "", {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The recorder keeps its numbers from case to case, so without this the error of code 256
    // would show up again under -1.
    errors.raised.clear();
    // An invalid code raises error 5, which returns in this test, and the call must still give a
    // usable, empty temporary. Code 0 is valid and gives one zero byte.
    RtString* s = store.char_from_code(c.code);
    EXPECT_EQ(text_of(s), c.expected);
    EXPECT_TRUE(s->temporary);
    EXPECT_EQ(errors.raised, c.errors);
  }
}

TEST_F(StringStoreTest, ComparisonsGiveMinusOneOrZeroAndConsumeNothing) {
  struct Case {
    std::string a, b;
    int32_t equal;
  };
  // The pairs cover difference in case, in length, behind a zero byte and in a high byte. Equality
  // is -1, with all bits set, and not 1.
  const Case cases[] = {
      {"", "", -1},     {"a", "A", 0},         {"abc", "abc", -1},     {"abc", "abd", 0},
      {"ab", "abc", 0}, {"a\0b"s, "a\0c"s, 0}, {"a\0b"s, "a\0b"s, -1}, {"\xff", "\x7f", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + "|" + c.b);
    const uint32_t mark = store.temporaries_mark();
    RtString* a = literal(c.a);
    RtString* b = make(c.b, true);
    EXPECT_EQ(store.strings_equal(a, b), c.equal);
    EXPECT_EQ(store.strings_differ(a, b), c.equal == -1 ? 0 : -1);
    // Comparing releases neither operand: both are still listed above the mark until the statement
    // ends.
    EXPECT_EQ(store.temporaries_mark(), mark + 2);
    EXPECT_EQ(text_of(b), c.b);
    store.release_temporaries(mark, 0);
  }
}

TEST_F(StringStoreTest, ConcatWithAnEmptyOperandGivesTheOtherItself) {
  RtString* var = make("var", false);
  const uint32_t mark = store.temporaries_mark();
  RtString* empty = make("", true);
  // No new string is made. The caller gets the variable itself and must not treat the result as a
  // temporary of its own.
  EXPECT_EQ(store.concat_strings(var, empty), var);
  EXPECT_EQ(store.concat_strings(empty, var), var);
  EXPECT_FALSE(var->temporary);
  EXPECT_EQ(store.temporaries_mark(), mark + 1);  // the empty one stays listed
  EXPECT_EQ(text_of(var), "var");
}

TEST_F(StringStoreTest, ConcatMakesANewTemporaryAndReleasesTemporaryOperands) {
  RtString* var = make("v", false);
  const uint32_t mark = store.temporaries_mark();
  RtString* a = make("ab", true);
  RtString* b = literal("c\0d"sv);
  const uint64_t free_before = store.stats().free_descriptors;  // 0: the result is fresh
  // The result takes a new descriptor before the operands give theirs back, so the free count
  // rises by exactly two.
  RtString* joined = store.concat_strings(a, b);
  EXPECT_EQ(text_of(joined), "abc\0d"s);
  EXPECT_TRUE(joined->temporary);
  EXPECT_EQ(store.stats().free_descriptors, free_before + 2);
  store.release_string(joined);
  // The operands were listed below the result. Had either stayed, the count would have stopped
  // above the mark when the result was released.
  EXPECT_EQ(store.temporaries_mark(), mark);  // both operands left the list

  RtString* with_var = store.concat_strings(var, var);
  EXPECT_EQ(text_of(with_var), "vv");
  EXPECT_EQ(text_of(var), "v");

  RtString* twice = make("xy", true);
  // Both operands are one temporary, so its bytes are needed twice and it may be released only
  // after the second read.
  RtString* doubled = store.concat_strings(twice, twice);
  EXPECT_EQ(text_of(doubled), "xyxy");
  // Released once: a descriptor freed twice would be handed out twice.
  EXPECT_NE(store.new_string(0, true), store.new_string(0, true));
}

TEST_F(StringStoreTest, LowAreaStringsKeepTheirLocatorsCurrent) {
  RtString* low = store.new_low_string(3, false);
  std::memcpy(low->text, "abc", 3);
  EXPECT_TRUE(low->in_low_area);
  EXPECT_EQ(low_at(low), 257u);
  // The third locator lies 4 bytes below the two shared ones; the limit moves down with it.
  EXPECT_EQ(low->locator_offset, 65'516);
  expect_locator_matches(low);

  // A heap temporary is not handed to a low-area string: it is copied.
  RtString* temp = make("a longer text", true);
  // The string stays at 257 because nothing lives behind it. It now has 13 bytes and ends the area
  // at 270, without spare bytes, and its locator must show the new length.
  store.assign_string(low, temp);
  EXPECT_EQ(text_of(low), "a longer text");
  EXPECT_EQ(low_at(low), 257u);  // the last low string grows where it stands
  EXPECT_EQ(store.stats().low_used, 257u + 13u);
  EXPECT_EQ(store.temporaries_mark(), 1u);
  expect_locator_matches(low);

  RtString* low_temp = store.new_low_string(2, true);
  std::memcpy(low_temp->text, "hi", 2);
  // Low temporaries take no locator, so the limit stays where the last permanent string put it.
  EXPECT_EQ(low_temp->locator, nullptr);
  EXPECT_EQ(store.low_area_locator_limit(), 65'516u);
  store.assign_string(low, low_temp);  // same area: handed over
  EXPECT_EQ(text_of(low), "hi");
  // The temporary stood at 270, so the variable moves there. It keeps its own locator, which is
  // rewritten to length 2 and offset 270.
  EXPECT_EQ(low_at(low), 270u);
  expect_locator_matches(low);
}

TEST_F(StringStoreTest, LowAreaCompactionPacksLiveStringsFromOffset256) {
  RtString* dead = store.new_low_string(30'000, false);
  RtString* keep = store.new_low_string(10, false);
  std::memcpy(keep->text, "0123456789", 10);
  store.release_string(dead);
  // The dead string and `keep` fill the area up to 30,267, so 40,000 more bytes would pass the
  // limit. Compaction moves `keep` down to 257 and leaves room from 267.
  RtString* big = store.new_low_string(40'000, false);
  EXPECT_EQ(low_at(store.shared_space_string()), 256u);
  EXPECT_EQ(low_at(keep), 257u);
  EXPECT_EQ(text_of(keep), "0123456789");
  expect_locator_matches(keep);
  EXPECT_EQ(low_at(big), 267u);
  EXPECT_EQ(store.stats().low_used, 40'267u);
  // Locator places are not reused when a string is released: the dead string had 65,516 and `keep`
  // has 65,512, so this one gets 65,508.
  EXPECT_EQ(big->locator_offset, 65'508);
  expect_locator_matches(big);
}

// Released low strings lower the list count only when they are last, so a
// string can be followed by dead entries alone: it grows where it stands.
TEST_F(StringStoreTest, LowStringFollowedOnlyByDeadEntriesGrowsInPlace) {
  RtString* d = store.new_low_string(2, false);
  RtString* x = store.new_low_string(2, false);
  RtString* y = store.new_low_string(2, false);
  store.release_string(x);
  store.release_string(y);
  // The entries are the two shared strings, d and the dead x. Releasing y took off its own entry
  // but did not pass over x, unlike the heap list, which drops past earlier holes.
  ASSERT_EQ(store.stats().low_list_count, 4u);
  store.assign_string(d, literal("grown"));
  EXPECT_EQ(low_at(d), 257u);
  EXPECT_EQ(text_of(d), "grown");
  EXPECT_EQ(store.stats().low_list_count, 3u);
  // The dead entry is dropped and d now ends the area: 257 + 5 bytes.
  EXPECT_EQ(store.stats().low_used, 262u);
  expect_locator_matches(d);
}

TEST_F(StringStoreTest, FixedStringInTheLowAreaGetsALocator) {
  // Offset 300 lies inside the low area but behind the 257 bytes in use, so the storage overlaps
  // no string of the store.
  char* storage = low_segment(low_memory) + 300;
  char outside[8] = {};
  RtString* temporary = store.new_fixed_string(storage, 8, true);
  RtString* elsewhere = store.new_fixed_string(outside, 8, false);
  EXPECT_EQ(temporary->locator, nullptr);
  EXPECT_EQ(elsewhere->locator, nullptr);
  EXPECT_EQ(store.low_area_locator_limit(), 65'520u);

  // A locator needs both conditions: storage inside the low area and a string that is not
  // temporary. The two calls above each miss one of them.
  RtString* fixed = store.new_fixed_string(storage, 8, false);
  EXPECT_EQ(fixed->locator_offset, 65'516);
  EXPECT_EQ(locator_at(low_memory, 65'516), std::make_pair(8, 300));
  store.set_low_area_locator_limit(65'520);  // a procedure exit gives it back
  EXPECT_EQ(store.low_area_locator_limit(), 65'520u);
}

TEST_F(StringStoreTest, ReleasingABoundStringDetachesItsBinding) {
  // A static can be reached from the lambda without a capture.
  static RtString* detached = nullptr;
  store.set_field_binding_release([](RtString* bound) { detached = bound; });
  RtString* s = make("field", false);
  int binding = 0;
  // The address of an int stands in as the binding. The callback here just notes the string and
  // does not look at what the binding points to.
  s->field_binding = reinterpret_cast<FieldBinding*>(&binding);
  store.release_string(s);
  EXPECT_EQ(detached, s);
  // The descriptor is reused at once; a binding left in it would be detached again when the
  // unrelated new string is released.
  EXPECT_EQ(store.new_string(0, false)->field_binding, nullptr);  // the recycled descriptor
}

// `setup` fills one resource to its last place with allocations still working; `trigger` then asks
// for one more. The error number tells which resource gave out.
struct FatalCase {
  const char* name;
  std::function<void(StringStore&, LowMemoryImage&)> setup;
  long fail_at;  // 0: no allocation failure armed
  std::function<void(StringStore&, LowMemoryImage&)> trigger;
  int32_t expected;
};

// A literal costs one descriptor and one temporaries slot but no heap bytes, so these lists can be
// filled without touching the heap.
void make_literals(StringStore& store, int count) {
  for (int i = 0; i < count; ++i) store.literal_cstring("x");
}

TEST(StringStoreFatalTest, EachExhaustedResourceRaisesItsOutOfMemoryNumber) {
  // The counts include what start-up took. 65,534 literals and the two shared strings use up
  // 65,536 descriptors, and 65,535 literals fill the temporaries list, whose count starts at 1. A
  // low string of 65,263 bytes ends at 257 + 65,263 = 65,520, exactly at the limit, so no room is
  // left for its locator and 514 is raised.
  const FatalCase cases[] = {
      {"descriptor block", [](StringStore& s, LowMemoryImage&) { make_literals(s, 65'534); }, 1,
       [](StringStore& s, LowMemoryImage&) { s.literal_cstring("x"); }, 508},
      {"free stack", [](StringStore& s, LowMemoryImage&) { make_literals(s, 65'537); }, 1,
       [](StringStore& s, LowMemoryImage&) { s.release_temporaries(1, 0); }, 508},
      {"low list",
       [](StringStore& s, LowMemoryImage&) {
         // Without it the two shared strings and the loop would use exactly one block, and the
         // trigger would fail on a descriptor with 508 before reaching the low list.
         s.new_string(0, false);  // the second descriptor block comes in setup
         for (int i = 0; i < 65'534; ++i) s.new_low_string(0, true);
       },
       1, [](StringStore& s, LowMemoryImage&) { s.new_low_string(0, true); }, 509},
      {"heap list",
       [](StringStore& s, LowMemoryImage&) {
         // 65,536 empty strings need 32 spare bytes each, 2,097,152 in all, which the first heap
         // cannot hold. The big string makes the heap grow and is released at once, so the later
         // failure can come from the list alone.
         s.release_temporaries(1, s.new_string(3'000'000, true));  // room for the strings
         for (int i = 0; i < 65'536; ++i) s.new_string(0, false);
       },
       1, [](StringStore& s, LowMemoryImage&) { s.new_string(0, false); }, 510},
      {"temporaries list", [](StringStore& s, LowMemoryImage&) { make_literals(s, 65'535); }, 1,
       [](StringStore& s, LowMemoryImage&) { s.literal_cstring("x"); }, 511},
      {"heap block", [](StringStore&, LowMemoryImage&) {}, 1,
       [](StringStore& s, LowMemoryImage&) { s.new_string(2'000'000, true); }, 512},
      {"low area full", [](StringStore&, LowMemoryImage&) {}, 0,
       [](StringStore& s, LowMemoryImage&) { s.new_low_string(70'000, false); }, 513},
      {"locators meet strings", [](StringStore&, LowMemoryImage&) {}, 0,
       [](StringStore& s, LowMemoryImage&) { s.new_low_string(65'263, false); }, 514},
      {"fixed string locator",
       [](StringStore& s, LowMemoryImage&) { s.new_low_string(65'259, false); }, 0,
       [](StringStore& s, LowMemoryImage& low) {
         // Setup ended its string at 257 + 65,259 = 65,516 with its locator right there. The next
         // locator would start at 65,512, inside that string.
         s.new_fixed_string(low_segment(low) + 300, 4, false);
       },
       515},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.name);
    FreshStore f;
    FakeErrors& errors = f.errors;
    StringStore& store = f.store;
    LowMemoryImage& low_memory = f.low_memory;
    c.setup(store, low_memory);
    // If setup itself had raised something, the trigger would no longer be testing the intended
    // resource.
    ASSERT_TRUE(errors.raised.empty());
    const uint32_t limit = store.low_area_locator_limit();
    try {
      std::unique_ptr<AllocationFailure> failure;
      // Armed after setup, so the first allocation of the trigger is the one that fails. The
      // object dies during unwinding, before the catch block runs.
      if (c.fail_at != 0) failure = std::make_unique<AllocationFailure>(c.fail_at);
      c.trigger(store, low_memory);
      ADD_FAILURE() << "no fatal error";
    } catch (const FatalError& fatal) {
      EXPECT_EQ(fatal.number, c.expected);
    }
    // Exactly one number: a fatal error must not set off a second one on its way out.
    EXPECT_EQ(errors.raised, std::vector<int32_t>{c.expected});
    if (c.expected == 515) {
      EXPECT_EQ(store.low_area_locator_limit(), limit);  // unchanged by the failed attempt
    }
  }
}

TEST(StringStoreFatalTest, StartUpWithoutMemoryIsFatal) {
  FakeErrors errors;
  LowMemoryImage low_memory;
  AllocationFailure failure(2);  // the first descriptor block succeeds, the free stack fails
  // The extra parentheses keep the comma inside the braces from splitting the macro's argument.
  EXPECT_THROW((StringStore{errors, low_memory}), FatalError);
  EXPECT_EQ(errors.raised, std::vector<int32_t>{508});
}

// Random statements against a model: every variable's text is checked after
// each statement, every value as soon as it is made and again after later
// allocations, so a compaction, growth or hand-over that loses bytes shows.
class StringStoreStress : public StringStoreTest {
 protected:
  // The kinds differ in their checks: ordinary strings must lie apart within the heap, low ones
  // must have current locators, and fixed ones cut or pad what they are given.
  enum class Kind { kOrdinary, kFixed, kLow };
  struct Var {
    RtString* s;
    std::string model;
    Kind kind;
  };
  // A value may be a temporary or a variable itself; `model` is a separate copy, so it stays right
  // when the store consumes or moves the string.
  struct Value {
    RtString* s;
    std::string model;
  };

  // Gives 0 to n - 1, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  // Mostly short texts, a few large enough to force compaction and growth;
  // the bytes repeat a random 13-byte pattern so that a text moved by a
  // wrong distance does not match.
  std::string random_text() {
    const int size_class = pick(100);
    // Of 100 classes, one gives up to 700,000 bytes, two up to 100,000, seventeen up to 2,000, and
    // the other eighty fewer than 40. Length 0 can come from each of them.
    const int length = size_class < 1    ? pick(700'000)
                       : size_class < 3  ? pick(100'000)
                       : size_class < 20 ? pick(2'000)
                                         : pick(40);
    char pattern[13];
    // Seven choices, two of them the space, so that trimming often has work; the zero and 0xFF
    // bytes catch code that stops at a terminator or mistreats high bytes.
    for (char& c : pattern) c = "ab \0\xff Z"[pick(7)];
    std::string text(length, ' ');
    for (int i = 0; i < length; ++i) text[i] = pattern[i % 13];
    return text;
  }

  // A failure here ends this helper alone; the statement loop notices it at the end of the step.
  void check(const Value& v, int step) { ASSERT_EQ(text_of(v.s), v.model) << "step " << step; }

  Value leaf() {
    switch (pick(6)) {
      case 0: {
        const std::string& bytes = literals[pick(static_cast<int>(literals.size()))];
        // The literal borrows from an element of `literals`, which is filled before the first
        // statement and not changed afterwards.
        return {literal(bytes), bytes};
      }
      case 1: {
        std::string text = random_text();
        return {make(text, true), text};
      }
      case 2: {
        const int code = pick(256);
        return {store.char_from_code(code), std::string(1, static_cast<char>(code))};
      }
      case 3: {
        const Var& var = vars[pick(static_cast<int>(vars.size()))];
        // The variable itself is used, not a copy, so operations must leave it unchanged and must
        // not release it.
        return {var.s, var.model};
      }
      case 4: {
        const std::string text(pick(20), 'q');
        RtString* low = store.new_low_string(static_cast<int32_t>(text.size()), true);
        std::copy(text.begin(), text.end(), low->text);
        return {low, text};
      }
      default: {
        // The string points into this deque's element, so later temporaries of the same statement
        // may be added without moving it.
        fixed_storage.push_back(random_text().substr(0, 60));
        std::string& storage = fixed_storage.back();
        return {store.new_fixed_string(storage.data(), static_cast<int32_t>(storage.size()), true),
                storage};
      }
    }
  }

  // A slow but plain version that tests each position from 1. The 64-bit sum cannot overflow when
  // count is INT32_MAX. Start 0 and count 3 on "abcdef" keep positions 1 and 2.
  static std::string reference_mid(const std::string& s, int64_t start, int64_t count) {
    std::string out;
    for (int64_t p = 1; p <= static_cast<int64_t>(s.size()); ++p) {
      if (p >= start && p < start + count) out += s[p - 1];
    }
    return out;
  }

  Value derived(Value v) {
    const auto length = static_cast<int>(v.model.size());
    // Runs from -1 to length + 1, so counts just outside the text come up as well; for six bytes
    // that is -1 to 7.
    const int n = pick(length + 3) - 1;
    switch (pick(6)) {
      case 0: {
        std::string up = v.model;
        for (char& c : up) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        return {store.upper_case(v.s), up};
      }
      case 1:
        return {store.left_part(v.s, n), v.model.substr(0, std::clamp(n, 0, length))};
      case 2:
        // The clamped count is taken from the end: with six bytes and n = 2 the model starts at 4;
        // n = -1 counts as 0 and gives an empty text.
        return {store.right_part(v.s, n), v.model.substr(length - std::clamp(n, 0, length))};
      case 3: {
        const int start = pick(length + 4) - 2;
        return {store.mid_part(v.s, start, n, true), reference_mid(v.model, start, n)};
      }
      case 4: {
        const int start = pick(length + 4) - 2;
        return {store.mid_part(v.s, start, 0, false), reference_mid(v.model, start, INT32_MAX)};
      }
      default: {
        const std::size_t first = v.model.find_first_not_of(' ');
        return {store.trim_left(v.s), first == std::string::npos ? "" : v.model.substr(first)};
      }
    }
  }

  Value expression(int depth, int step) {
    Value v;
    // At depth 0 only a leaf is possible, which ends the recursion; a concatenation splits into
    // two expressions one level shallower.
    const int kind = depth == 0 ? 0 : pick(3);
    if (kind == 0) {
      v = leaf();
    } else if (kind == 1) {
      Value a = expression(depth - 1, step);
      // While b is being built, a waits as an unconsumed value. Allocations for b may compact or
      // grow the heap, and a must come through that.
      Value b = expression(depth - 1, step);
      v = {store.concat_strings(a.s, b.s), a.model + b.model};
    } else {
      v = derived(expression(depth - 1, step));
    }
    check(v, step);
    return v;
  }

  void assign(Var& var, const Value& v) {
    ASSERT_EQ(store.assign_string(var.s, v.s), var.s);
    if (var.kind == Kind::kFixed) {
      const std::size_t size = var.model.size();
      // The model's own length is the fixed size and must be read before the text is replaced.
      // With size 7, "ab" becomes "ab" and five spaces.
      var.model = v.model.substr(0, size);
      var.model.resize(size, ' ');
    } else {
      var.model = v.model;
    }
  }

  void check_variables(int step) {
    std::vector<const RtString*> heap_strings;
    const StringStore::Stats stats = store.stats();
    for (const Var& var : vars) {
      ASSERT_EQ(text_of(var.s), var.model) << "step " << step;
      if (var.kind == Kind::kOrdinary) {
        ASSERT_GE(var.s->text, store.heap_start()) << "step " << step;
        // A string may end exactly at the used count, but not beyond it, or the next allocation
        // would write over it.
        ASSERT_LE(var.s->text + var.s->length, store.heap_start() + stats.heap_used)
            << "step " << step;
        heap_strings.push_back(var.s);
      } else if (var.kind == Kind::kLow) {
        ASSERT_LE(low_at(var.s) + var.s->length, stats.low_used) << "step " << step;
        expect_locator_matches(var.s);
      }
    }
    // An empty string may share its address with the string after it.
    std::sort(heap_strings.begin(), heap_strings.end(), [](const RtString* a, const RtString* b) {
      // Ordering by length at equal addresses puts the empty string first: 0 bytes at 100, then 5
      // bytes at 100 pass the check below, while the other order would look like an overlap.
      return std::make_pair(a->text, a->length) < std::make_pair(b->text, b->length);
    });
    for (std::size_t i = 1; i < heap_strings.size(); ++i) {
      // After sorting it is enough to compare neighbours: if no string reaches into the next one,
      // no two overlap.
      ASSERT_LE(heap_strings[i - 1]->text + heap_strings[i - 1]->length, heap_strings[i]->text)
          << "step " << step;
    }
  }

  // The fixed seed makes a failing run repeatable with the same standard library, so the step
  // number in a message can be found again.
  std::mt19937 rng{20240607};
  std::vector<std::string> literals;
  std::vector<Var> vars;
  // Storage of fixed-length strings; a deque never moves its elements.
  std::deque<std::string> fixed_storage_for_vars;
  std::deque<std::string> fixed_storage;  // temporaries, kept for one statement
};

TEST_F(StringStoreStress, RandomStatementsKeepEveryStringIntact) {
  // Filled completely before the first literal is made, because literals borrow from these strings
  // and growing the vector could move them.
  for (int i = 0; i < 40; ++i) literals.push_back(random_text());
  // These twelve must stay at the front: the release-and-remake statement below picks its variable
  // by index below 12.
  for (int i = 0; i < 12; ++i) vars.push_back({store.new_string(0, false), "", Kind::kOrdinary});
  for (int length : {0, 1, 7, 60}) {
    fixed_storage_for_vars.emplace_back(length, '\0');
    // The storage is already filled with zero bytes, and wrapping it leaves them as they are, so
    // the model starts with the same zeros and not with spaces.
    vars.push_back({store.new_fixed_string(fixed_storage_for_vars.back().data(), length, false),
                    std::string(length, '\0'), Kind::kFixed});
  }
  for (int i = 0; i < 3; ++i) vars.push_back({store.new_low_string(0, false), "", Kind::kLow});

  constexpr int kSteps = 6'000;
  for (int step = 0; step < kSteps; ++step) {
    const uint32_t mark = store.temporaries_mark();
    // Safe at this point because the previous step released the fixed temporaries that pointed
    // into these strings.
    fixed_storage.clear();
    switch (pick(10)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4: {
        Var& var = vars[pick(static_cast<int>(vars.size()))];
        const Value v = expression(pick(4), step);
        // Low variables share one area of less than 64 KB, so their texts are kept short. The
        // other limit stops values from growing without end as variables are joined with
        // themselves. A value that is too long is dropped at the end of the statement.
        const std::size_t limit = var.kind == Kind::kLow ? 2'000 : 1'500'000;
        if (v.model.size() <= limit) assign(var, v);
        break;
      }
      case 5:
      case 6: {
        const Value a = expression(pick(3), step);
        const Value b = expression(pick(3), step);
        const int32_t equal = a.model == b.model ? -1 : 0;
        ASSERT_EQ(store.strings_equal(a.s, b.s), equal) << "step " << step;
        // With -1 and 0 as the two answers, inverting the bits turns one into the other.
        ASSERT_EQ(store.strings_differ(a.s, b.s), ~equal) << "step " << step;
        check(a, step);  // unconsumed temporaries outlive later allocations
        check(b, step);
        break;
      }
      case 7: {
        Var& var = vars[pick(12)];  // an ordinary variable
        store.release_string(var.s);
        var.model = random_text().substr(0, 3'000);
        // The new string may have another descriptor, so the variable's pointer is replaced along
        // with its model.
        var.s = make(var.model, false);
        break;
      }
      case 8: {
        const uint32_t inner = store.temporaries_mark();
        const Value kept = expression(2, step);
        // Read before the release: afterwards a temporary's descriptor is free and must not be
        // looked at.
        const bool kept_is_variable = !kept.s->temporary;
        expression(3, step);
        store.release_temporaries(inner, 0);
        ASSERT_EQ(store.temporaries_mark(), inner);
        // Only a variable outlives the release down to the inner mark; a kept temporary is gone
        // with the rest.
        if (kept_is_variable) check(kept, step);
        break;
      }
      default: {
        Var& var = vars[pick(static_cast<int>(vars.size()))];
        // The braces copy the model first, so updating the variable's model does not read from the
        // string being written.
        assign(var, {var.s, var.model});  // itself
        break;
      }
    }
    store.release_temporaries(mark, 0);
    // Whatever the statement did, the list must be back at its starting count; a higher one means
    // a temporary was left behind.
    ASSERT_EQ(store.temporaries_mark(), mark);
    check_variables(step);
    // ASSERT failures in the helpers do not leave this test by themselves. Without this stop the
    // model and the store would drift apart and flood the log.
    if (HasFatalFailure() || HasFailure()) return;
  }
  EXPECT_TRUE(errors.raised.empty());
}

}  // namespace
}  // namespace stl2wrl
