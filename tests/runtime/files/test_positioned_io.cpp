// Positioned reads and writes of binary and random files, the string forms
// with their record prefixes, and the raw transfers beneath them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "tests/runtime/files/file_test_support.h"
#include "tests/runtime/files/positioned_fixture.h"

namespace stl2wrl {
namespace {

using testing_files::FileTableTest;
using testing_files::Name;
using testing_files::pattern;
using testing_files::Positioned;
using testing_files::read_file;
using testing_files::write_file;

// Statement positions count from 1, while the slot's position is a zero-based offset that ends at
// the start plus the bytes really read. Position 82 of an 84-byte file starts at offset 81, finds
// three bytes, fills the fourth with zero and ends at 84. Where nothing can be read, as at
// position 81 of an empty file, the offset stays at 80.
TEST_F(Positioned, BinaryReadsFillWhatTheFileHoldsAndZerosAfterIt) {
  struct Case {
    const char* label;
    std::size_t file_size;
    int64_t position;
    std::string expected;
    bool at_end;
    int64_t position_after;
  };
  const std::string p = pattern(100);
  const Case cases[] = {
      {"empty file", 0, 81, std::string(4, '\0'), true, 80},
      {"across the end", 84, 82, p.substr(81, 3) + '\0', true, 84},
      {"from the start", 100, 1, p.substr(0, 4), false, 4},
      {"far beyond the end", 10, 1'000'000, std::string(4, '\0'), true, 999'999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    open_pattern(c.file_size);
    EXPECT_EQ(read_at(1, c.position, 4), c.expected);
    EXPECT_EQ(errors.take(), 0);
    EXPECT_EQ(slot_of(1).at_end, c.at_end);
    EXPECT_EQ(slot_of(1).position, c.position_after);
    files.file_close(1, true);
  }
}

TEST_F(Positioned, ReadWithoutPositionContinuesAndACompleteReadClearsAtEnd) {
  open_pattern(88);
  const std::string p = pattern(88);
  EXPECT_EQ(read_at(1, 81, 4), p.substr(80, 4));
  // The false flag means that no position was given, so the 0 is ignored and the read continues at
  // offset 84. It takes the last four of the 88 bytes; ending exactly at the end of the file does
  // not set at_end.
  EXPECT_EQ(read_at(1, 0, 4, false), p.substr(84, 4));
  EXPECT_FALSE(slot_of(1).at_end);
  // This read starts at offset 88 with nothing left, so it yields zeros and sets at_end without
  // raising an error. The complete read after it clears the flag again.
  EXPECT_EQ(read_at(1, 0, 4, false), std::string(4, '\0'));
  EXPECT_TRUE(slot_of(1).at_end);
  EXPECT_EQ(read_at(1, 2, 4), p.substr(1, 4));
  EXPECT_FALSE(slot_of(1).at_end);
  EXPECT_EQ(errors.raised, 0);
}

TEST_F(Positioned, WritesLandAtTheirPositionAndExtendTheFile) {
  open_pattern(8);
  // Position 3 is offset 2, so "AB" fills offsets 2 and 3, "C" follows at 4, and the next offset
  // is 5.
  EXPECT_EQ(write_at(1, 3, "AB"), 0);
  EXPECT_EQ(write_at(1, 0, "C", false), 0);  // right after the last transfer
  EXPECT_EQ(slot_of(1).position, 5);
  // Offset 11 lies past the 8-byte file, so offsets 8 to 10 become three zero bytes in front of
  // the "Z".
  EXPECT_EQ(write_at(1, 12, "Z"), 0);
  std::string expected = pattern(8);
  expected.replace(2, 3, "ABC");
  expected += std::string(3, '\0') + "Z";
  EXPECT_EQ(flushed_file("data.bin"), expected);
  EXPECT_EQ(read_at(1, 3, 3), "ABC");
}

TEST_F(Positioned, StatementFailures) {
  write_file(path("text.txt"), "text");
  // The output opening has to come before the other two, because output over a file that another
  // number holds is refused with 55. It also cuts the file, which is why the last check expects it
  // empty.
  ASSERT_EQ(open("text.txt", kModeOutput, 13), 0);
  ASSERT_EQ(open("text.txt", kModeInput, 14), 0);
  ASSERT_EQ(open("text.txt", kModeAppend, 15), 0);
  write_file(path("only.bin"), "data");
  ASSERT_EQ(open("only.bin", kModeBinary, 2, kAccessReadOnly), 0);
  ASSERT_EQ(open("only.bin", kModeBinary, 3, kAccessWriteOnly), 0);
  ASSERT_EQ(open_random("rec.dat", 4, 16), 0);
  ASSERT_EQ(open("only.bin", kModeBinary, 5), 0);

  struct Case {
    const char* label;
    bool write;
    int32_t number;
    int64_t position;
    int32_t length;
    int32_t error;
  };
  // The codes separate the reasons: 52 for a number that is not open, 54 for a mode without
  // positioned transfers, 75 for an access the opening lacks, 63 for a position out of range and
  // 59 for an element longer than the record. The largest record case multiplies about 2^60 by 16
  // bytes, which no int64_t offset can hold, and the lowest position would overflow if 1 were
  // simply subtracted.
  const Case cases[] = {
      {"read from number 0", false, 0, 1, 4, 52},
      {"read from a number not open", false, 12, 1, 4, 52},
      {"read from a negative number", false, -1, 1, 4, 52},
      {"write to a number not open", true, 99, 1, 4, 52},
      {"read from output", false, 13, 1, 4, 54},
      {"read from input", false, 14, 1, 4, 54},
      {"write to append", true, 15, 1, 4, 54},
      {"read from write-only binary", false, 3, 1, 4, 75},
      {"write to read-only binary", true, 2, 1, 4, 75},
      {"binary position 0", false, 5, 0, 4, 63},
      {"binary position -1", true, 5, -1, 4, 63},
      {"lowest position", false, 5, std::numeric_limits<int64_t>::min(), 4, 63},
      {"random record 0", false, 4, 0, 4, 63},
      {"random record -1", true, 4, -1, 4, 63},
      {"random record past every offset", false, 4, std::numeric_limits<int64_t>::max() / 8, 4, 63},
      {"random element longer than the record", false, 4, 1, 17, 59},
      {"random element longer, written", true, 4, 1, 17, 59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The 'w' filling serves both directions: a refused read must leave it alone, and a refused
    // write would show up as 'w' bytes in the files checked after the loop.
    std::string bytes(std::size_t(c.length), 'w');
    ByteElement element{bytes.data(), c.length};
    if (c.write) {
      files.file_write_at(c.number, c.position, &element, true);
    } else {
      files.file_read_at(c.number, c.position, &element, true);
    }
    EXPECT_EQ(errors.take(), c.error);
    EXPECT_EQ(bytes, std::string(std::size_t(c.length), 'w'));
  }
  EXPECT_EQ(flushed_file("only.bin"), "data");
  EXPECT_EQ(flushed_file("text.txt"), "");
}

TEST_F(Positioned, NothingHappensWhileAnErrorIsPending) {
  open_pattern(16);
  errors.raise_error(6);
  // Four 0xEE bytes, neither pattern nor zeros, show that the read did not touch its buffer.
  EXPECT_EQ(read_at(1, 1, 4), std::string(4, '\xEE'));
  std::string bytes = "XXXX";
  ByteElement element{bytes.data(), 4};
  files.file_write_at(1, 1, &element, true);
  EXPECT_EQ(slot_of(1).position, 0);
  EXPECT_EQ(errors.take(), 6);
  // Still one: neither statement raised an error of its own over the pending 6.
  EXPECT_EQ(errors.raised, 1);
  EXPECT_EQ(flushed_file("data.bin"), pattern(16));
}

TEST_F(Positioned, RandomRecordsMoveToTheNextRecord) {
  write_file(path("rec.dat"), pattern(300));
  ASSERT_EQ(open("rec.dat", kModeRandom, 1), 0);  // 128-byte records
  const std::string p = pattern(300);
  // Record 2 starts at (2 - 1) * 128 = 128. After the four bytes the position skips the rest of
  // the record to 256, so the next read without a position gets record 3.
  EXPECT_EQ(read_at(1, 2, 4), p.substr(128, 4));
  EXPECT_EQ(slot_of(1).position, 256);
  EXPECT_EQ(read_at(1, 0, 4, false), p.substr(256, 4));
  EXPECT_EQ(slot_of(1).position, 384);

  // A short read stays where the file ended.
  EXPECT_EQ(read_at(1, 3, 50), p.substr(256, 44) + std::string(6, '\0'));
  // Record 3 starts at 256 and the file ends at 300, so only 44 of the 50 bytes exist and the
  // position does not move on to 384.
  EXPECT_TRUE(slot_of(1).at_end);
  EXPECT_EQ(slot_of(1).position, 300);

  // Writes always move on, with or without a position.
  EXPECT_EQ(write_at(1, 1, "abc"), 0);
  EXPECT_EQ(slot_of(1).position, 128);
  EXPECT_EQ(write_at(1, 0, "de", false), 0);
  EXPECT_EQ(slot_of(1).position, 256);
  std::string expected = p;
  expected.replace(0, 3, "abc");
  expected.replace(128, 2, "de");
  EXPECT_EQ(flushed_file("rec.dat"), expected);

  // A whole record needs no move.
  EXPECT_EQ(write_at(1, 4, std::string(128, 'r')), 0);
  // Record 4 covers offsets 384 to 511, so the transfer itself ends on a record boundary. Adding a
  // further record here would wrongly give 640.
  EXPECT_EQ(slot_of(1).position, 512);
  EXPECT_EQ(errors.raised, 0);
}

TEST_F(Positioned, StringFormsInBinaryModeMoveTheStringsBytes) {
  open_pattern(20);
  RtString* text = strings.new_string(5, false);
  std::memcpy(text->text, "hello", 5);
  files.file_write_string_at(1, 3, text, true);
  ASSERT_EQ(errors.take(), 0);
  // Binary mode stores no length, so the length of the receiving string decides how much is read:
  // three bytes from offset 3 give "ell".
  RtString* back = strings.new_string(3, false);
  files.file_read_string_at(1, 4, back, true);
  ASSERT_EQ(errors.take(), 0);
  EXPECT_EQ(std::string(view(*back)), "ell");
  EXPECT_EQ(flushed_file("data.bin").substr(2, 5), "hello");
}

// Helpers for strings in random files, where a prefix in the record carries the length. Record 0
// stands for a statement without a position, so these helpers cannot test an explicit record 0.
class RandomStrings : public FileTableTest {
 protected:
  RtString* string_of(const std::string& text) {
    RtString* s = strings.new_string(int32_t(text.size()), false);
    std::memcpy(s->text, text.data(), text.size());
    return s;
  }
  int32_t write_string(int32_t number, int64_t record, const std::string& text) {
    files.file_write_string_at(number, record, string_of(text), record != 0);
    return errors.take();
  }
  // The string starts as "unchanged", so a refused read can be told from one that delivered an
  // empty string. The error is left pending, and the caller has to take it.
  std::string read_string(int32_t number, int64_t record) {
    RtString* s = string_of("unchanged");
    files.file_read_string_at(number, record, s, record != 0);
    return std::string(view(*s));
  }
};

// Up to 32767 bytes the prefix is two bytes, low byte first. Longer strings take eight: the first
// two hold the low 15 bits of the length with the top bit set, and the count of whole 32768s
// follows. So 98307 = 3 * 32768 + 3 is stored as 3, 0x80, 3 and zeros. Prefix and text must fit
// the record together: 8 + 32768 needs 32776, so 32775 is refused.
TEST_F(RandomStrings, ShortAndLongPrefixes) {
  struct Case {
    int32_t length;
    int64_t record_length;
    std::string prefix;
    int32_t error;
  };
  const Case cases[] = {
      {0, 2, std::string("\0\0", 2), 0},
      {5, 16, std::string("\5\0", 2), 0},
      {32767, 32769, std::string("\xff\x7f", 2), 0},
      {32768, 32776, std::string("\0\x80\1\0\0\0\0\0", 8), 0},
      {98'307, 98'315, std::string("\3\x80\3\0\0\0\0\0", 8), 0},
      {32768, 32775, "", 59},
      {5, 6, "", 59},
  };
  int number = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " bytes in records of " << c.record_length);
    const std::string name = std::string("s").append(std::to_string(number)) + ".dat";
    ASSERT_EQ(open_random(name, number, c.record_length), 0);
    const std::string text = pattern(std::size_t(c.length));
    // Writing record 2 leaves record 1 as a gap, so the prefix must appear exactly one record
    // length into the file.
    ASSERT_EQ(write_string(number, 2, text), c.error);
    if (c.error == 0) {
      const std::string file = flushed_file(name);
      EXPECT_EQ(file.substr(std::size_t(c.record_length), c.prefix.size()), c.prefix);
      // Comparing up to the end of the file also shows that the record is not padded: 5 bytes in
      // 16-byte records make a file of 16 + 2 + 5 = 23 bytes.
      EXPECT_EQ(file.substr(std::size_t(c.record_length) + c.prefix.size()), text);
      EXPECT_EQ(read_string(number, 2), text);
      EXPECT_EQ(errors.take(), 0);
      EXPECT_EQ(slot_of(number).position, 2 * c.record_length);
    } else {
      // The length is checked before anything goes out, so not even a prefix reaches the file.
      EXPECT_EQ(flushed_file(name), "");
    }
    ++number;
  }
}

TEST_F(RandomStrings, RecordsThatClaimTooMuchAreRefusedWhereTheyStart) {
  std::string file(256, 'x');
  file[128] = 127;  // record 2 claims 127 bytes, but only 126 follow the prefix
  file[129] = 0;
  write_file(path("bad.dat"), file);
  ASSERT_EQ(open("bad.dat", kModeRandom, 1), 0);
  EXPECT_EQ(read_string(1, 2), "unchanged");
  EXPECT_EQ(errors.take(), 59);
  // Record 2 starts at 128, and a refused string leaves the position there instead of moving on to
  // 256.
  EXPECT_EQ(slot_of(1).position, 128);

  // A one-byte record cannot hold even the two-byte prefix, so the read is refused whatever the
  // file contains.
  ASSERT_EQ(open_random("one.dat", 3, 1), 0);
  EXPECT_EQ(read_string(3, 1), "unchanged");
  EXPECT_EQ(errors.take(), 59);
}

// First in a fresh table, so the record's work area is exactly 4 bytes and a
// prefix read past it shows under AddressSanitizer.
TEST_F(RandomStrings, LongPrefixCannotFitARecordOfFewerThanEightBytes) {
  // The first two bytes have the top bit set and so announce an eight-byte prefix, of which a
  // four-byte record can hold only half.
  write_file(path("tiny.dat"), std::string("\1\x80\0\0", 4));
  ASSERT_EQ(open_random("tiny.dat", 2, 4), 0);
  EXPECT_EQ(read_string(2, 1), "unchanged");
  EXPECT_EQ(errors.take(), 59);
  EXPECT_EQ(slot_of(2).position, 0);
}

TEST_F(RandomStrings, ShortAndMissingRecords) {
  write_file(path("short.dat"), std::string(10, 'a') + std::string("\3\0xyz", 5));
  ASSERT_EQ(open_random("short.dat", 1, 10), 0);
  // Record 2 holds only 5 of its 10 bytes; the string is still whole.
  EXPECT_EQ(read_string(1, 2), "xyz");
  EXPECT_TRUE(slot_of(1).at_end);
  // Unlike a short element read, which stays where the file ended, a string read moves on to the
  // next record, here from 10 to 20 although the file ends at 15.
  EXPECT_EQ(slot_of(1).position, 20);
  // Nothing at all: an empty string, and on to the next record.
  EXPECT_EQ(read_string(1, 0), "");
  EXPECT_EQ(slot_of(1).position, 30);
  EXPECT_EQ(errors.raised, 0);
}

TEST_F(Positioned, RawLayerCodes) {
  open_pattern(10);
  // The raw calls take the table index, not the file number, and their offsets count from 0.
  const int32_t index = table.slot_of(1);
  char bytes[4];
  EXPECT_EQ(raw.raw_seek(index, -1), raw::kNegative);
  EXPECT_EQ(raw.raw_seek(999, 1), raw::kNotOpen);
  EXPECT_EQ(raw.raw_read(index, 0, bytes, -1), raw::kNegative);
  EXPECT_EQ(raw.raw_write(index, 0, bytes, -1), raw::kNegative);
  EXPECT_EQ(raw.raw_read(index, -5, bytes, 4), raw::kNegative);
  EXPECT_EQ(raw.raw_seek(index, 1'000), raw::kOk);  // past the end is accepted
  EXPECT_EQ(raw.raw_tell(index), 1'000);
  // The offset is passed with the call, so the earlier seek to 1000 has no effect here. Offset 8
  // of a 10-byte file leaves two bytes to read.
  EXPECT_EQ(raw.raw_read(index, 8, bytes, 4), raw::kShortRead);
  EXPECT_EQ(raw.last_read_count(), 2);
  EXPECT_EQ(raw.raw_read(index, 0, bytes, 4), raw::kOk);
  EXPECT_EQ(raw.last_read_count(), 4);
  EXPECT_EQ(raw.raw_read(999, 0, bytes, 4), raw::kNotOpen);
  // A failed read resets the count, so the 4 from the read before it cannot be mistaken for its
  // result.
  EXPECT_EQ(raw.last_read_count(), 0);
  EXPECT_EQ(raw.raw_tell(999), raw::kNotOpen);

  write_file(path("w.bin"), "");
  ASSERT_EQ(open("w.bin", kModeBinary, 2, kAccessWriteOnly), 0);
  ASSERT_EQ(open("w.bin", kModeBinary, 3, kAccessReadOnly), 0);
  EXPECT_EQ(raw.raw_read(table.slot_of(2), 0, bytes, 4), raw::kRefused);
  EXPECT_EQ(raw.raw_write(table.slot_of(3), 0, bytes, 4), raw::kRefused);
}

TEST_F(Positioned, ByteElements) {
  ByteElement element;
  char value[4];
  // A negative length becomes 0, and the element passed in is returned, so the call can be used
  // directly as an argument.
  EXPECT_EQ(make_byte_element(value, -3, &element), &element);
  EXPECT_EQ(element.address, value);
  EXPECT_EQ(element.length, 0);

  // Elements come from the packed pool, so the cursor is not aligned between them.
  pool.pool_take(3);
  ByteElement* first = files.take_byte_element(value, 4);
  char* before = pool.cursor();
  ByteElement* second = files.take_byte_element(value + 1, 2);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % alignof(ByteElement), 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % alignof(ByteElement), 0u);
  // Each element takes its size plus the largest padding it could need, whatever the cursor's
  // alignment: 16 bytes aligned to 8 would take 23. The two checks after this one make sure that
  // the aligned element stays inside the bytes taken for it.
  EXPECT_EQ(pool.cursor() - before, std::ptrdiff_t(sizeof(ByteElement) + alignof(ByteElement) - 1));
  EXPECT_GE(reinterpret_cast<char*>(second), before);
  EXPECT_LE(reinterpret_cast<char*>(second + 1), pool.cursor());
  EXPECT_EQ(first->address, value);
  EXPECT_EQ(first->length, 4);
  EXPECT_EQ(second->address, value + 1);
  EXPECT_EQ(second->length, 2);
}

}  // namespace
}  // namespace stl2wrl
