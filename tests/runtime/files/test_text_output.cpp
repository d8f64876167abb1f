// Printing to files: the text, the spaces after it, print zones, line ends,
// the column that carries them across calls, and the failures.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>

#include "runtime/files/buffered_file.h"
#include "runtime/values/number_text.h"
#include "tests/runtime/files/file_test_support.h"

namespace stl2wrl {
namespace {

using testing_files::FileTableTest;
using testing_files::Name;
using testing_files::read_file;
using testing_files::write_file;

// Adds a print helper to the shared file fixture. The tests read back three things after a call:
// the error it left, the bytes that reached the file, and the column kept in the file's slot.
class TextOutput : public FileTableTest {
 protected:
  // Returns the error the call left, 0 for success. Taking it also empties the pending error, so
  // one failing print does not silence the next.
  int32_t print(int32_t number, const std::string& text, bool space, bool zone, bool line_end) {
    files.file_write_text(number, Name(text).rt(), space, zone, line_end);
    return errors.take();
  }
};

TEST_F(TextOutput, FlagsColumnsAndZones) {
  struct Case {
    const char* label;
    std::string before;  // printed first, with no flags
    std::string text;
    bool space, zone, line_end;
    std::string written;  // by the call under test
    int64_t column;
  };
  // Columns count from 1 and zones start at 1, 15, 29 and 43. Twelve characters leave column 13,
  // so two spaces reach 15; fourteen leave column 15, already a zone start, and the zone still
  // moves on to 29. The trailing space is written before the zone is measured: "ab" and its space
  // reach column 4, and 11 more spaces reach 15.
  const Case cases[] = {
      {"empty text with a line end", "", "", false, false, true, "\r\n", 1},
      {"trailing space", "", "ab", true, false, false, "ab ", 4},
      {"zone after 12 columns", "", "twelve chars", false, true, false, "twelve chars  ", 15},
      {"zone after 13 columns", "", "thirteen char", false, true, false, "thirteen char ", 15},
      {"zone after 14 columns", "", "fourteen chars", false, true, false,
       std::string("fourteen chars").append(14, ' '), 29},
      {"zone on a fresh line", "", "", false, true, false, std::string(14, ' '), 15},
      {"space, then the zone from there", "", "ab", true, true, false,
       std::string("ab").append(12, ' '), 15},
      {"zone from a later column", std::string(30, 'x'), "y", false, true, false,
       std::string("y").append(11, ' '), 43},
      {"CR starts the column again", "", "ab\rcd", false, false, false, "ab\rcd", 3},
      {"LF alone leaves the column", "", "ab\ncd", false, false, false, "ab\ncd", 5},
      {"everything, then the line end", "", "7", true, true, true,
       std::string("7").append(13, ' ') + "\r\n", 1},
      {"no width: long lines stay whole", "", std::string(200, 'L'), true, false, false,
       std::string(200, 'L') + " ", 202},
  };
  // Serves as file number and as part of the file name, so each case starts on a new file at
  // column 1.
  int32_t number = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = std::string("out").append(std::to_string(number)) + ".txt";
    ASSERT_EQ(open(name, kModeOutput, number), 0);
    if (!c.before.empty()) {
      // A separate call, so the call under test has to pick up its column from the slot: 30
      // characters leave column 31, "y" makes it 32, and 11 spaces lead to 43.
      ASSERT_EQ(print(number, c.before, false, false, false), 0);
    }
    EXPECT_EQ(print(number, c.text, c.space, c.zone, c.line_end), 0);
    EXPECT_EQ(flushed_file(name), c.before + c.written);
    EXPECT_EQ(slot_of(number).column, c.column);
    ++number;
  }
}

TEST_F(TextOutput, LinesOfAPrintedFile) {
  ASSERT_EQ(open("scene.wrl", kModeOutput, 13), 0);
  EXPECT_EQ(print(13, "#VRML V2.0 utf8", false, false, true), 0);
  // The leading space of " 2" is its sign place and the print adds one behind, which is why two
  // spaces separate the numbers in the file.
  for (const char* number : {"-1.5", " 2", " 0"})
    EXPECT_EQ(print(13, number, true, false, false), 0);
  EXPECT_EQ(print(13, ",", false, false, true), 0);
  EXPECT_EQ(flushed_file("scene.wrl"), "#VRML V2.0 utf8\r\n-1.5  2  0 ,\r\n");
  EXPECT_EQ(slot_of(13).column, 1);
}

// Whole numbers in full at every size, across the three ways the text is
// made (below 10^7, 32-bit, wider).
TEST(WholeNumberText, EveryDigitAndTheSignPlace) {
  // The values sit on both sides of each change of method. 16777217 is 2^24 + 1, which a single
  // cannot hold, so a detour through float would show. INT64_MIN has no positive counterpart in 64
  // bits, so it cannot simply be negated.
  const std::pair<int64_t, const char*> cases[] = {
      {0, " 0"},
      {1, " 1"},
      {-1, "-1"},
      {9'999'999, " 9999999"},
      {10'000'000, " 10000000"},
      {16'777'217, " 16777217"},
      {INT32_MAX, " 2147483647"},
      {int64_t{INT32_MAX} + 1, " 2147483648"},
      {int64_t{INT32_MIN} - 1, "-2147483649"},
      {INT64_MAX, " 9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const auto& [value, expected] : cases) {
    char text[kInt64TextCapacity];
    // The string is built from the returned length, so no terminating zero is needed.
    EXPECT_EQ(std::string(text, std::size_t(format_int64(value, text))), expected);
  }
}

// A print statement in one call writes what its items would, printed one by
// one: numbers formatted in place, zones, controls, and statements that meet
// the end of the write buffer, which then go item by item.
TEST_F(TextOutput, AStatementWritesWhatItsItemsWouldOneByOne) {
  ASSERT_EQ(open("statements.txt", kModeOutput, 1), 0);
  ASSERT_EQ(open("items.txt", kModeOutput, 2), 0);
  // Scaled by the round below. The largest negative single overflows to minus infinity at its
  // first use, round 4, where it is multiplied by 5, so that text is compared as well.
  const float singles[] = {0.0f, -1.5f, 123456.7f, 1e-9f, -3.4028235e38f, 0.1f};
  const PrintItem zone_after_text{.text = "z", .next_zone = true};
  const PrintItem text_with_return = PrintItem::literal("a\rbc");
  // Enough statements that several meet the end of a 64 KiB buffer.
  for (int round = 0; round < 6000; ++round) {
    const float single = singles[round % std::size(singles)] * float(round + 1);
    const auto whole = int16_t(round - 3000);
    // Up to the longest text a 64-bit number has.
    const int64_t wide = round % 7 == 0 ? INT64_MIN : (int64_t{round} - 3000) * 3'000'000'007;
    // The numbers carry their own trailing space, matched by the space flag in the single prints
    // below. The last literal ends the line in every third round.
    files.file_print(1, PrintItem::number(single), zone_after_text, PrintItem::number(whole),
                     PrintItem::number(wide), text_with_return,
                     PrintItem::literal(",", round % 3 == 0));
    ASSERT_EQ(errors.take(), 0);

    char text[kInt64TextCapacity];
    // Each text is copied into its string before the next format call overwrites the shared
    // buffer.
    const std::string single_text(text, std::size_t(format_single(single, text)));
    const std::string whole_text(text, std::size_t(format_int16(whole, text)));
    const std::string wide_text(text, std::size_t(format_int64(wide, text)));
    EXPECT_EQ(print(2, single_text, true, false, false), 0);
    EXPECT_EQ(print(2, "z", false, true, false), 0);
    EXPECT_EQ(print(2, whole_text, true, false, false), 0);
    EXPECT_EQ(print(2, wide_text, true, false, false), 0);
    EXPECT_EQ(print(2, "a\rbc", false, false, false), 0);
    EXPECT_EQ(print(2, ",", false, false, round % 3 == 0), 0);
    // The return in "a\rbc" restarts the column, so "bc" and the comma leave it at 4, or at 1 when
    // the line ended. Checking per round names the first round that differs.
    ASSERT_EQ(slot_of(1).column, slot_of(2).column) << "round " << round;
  }
  const std::string by_statement = flushed_file("statements.txt");
  // Proves that the output passed the end of the write buffer more than once; with less text the
  // item by item path might never have run.
  EXPECT_GT(by_statement.size(), 2 * BufferedFile::kWriteBufferBytes);
  // Compared as a plain truth value, so a mismatch does not print both files in full.
  EXPECT_TRUE(by_statement == read_file(path("items.txt")));
}

TEST_F(TextOutput, AppendAddsToTheEnd) {
  write_file(path("log.txt"), "first\r\n");
  // Opened over existing text, which must survive in front of the new line.
  ASSERT_EQ(open("log.txt", kModeAppend, 2), 0);
  EXPECT_EQ(print(2, "second", false, false, true), 0);
  EXPECT_EQ(flushed_file("log.txt"), "first\r\nsecond\r\n");
}

TEST_F(TextOutput, Failures) {
  write_file(path("any.txt"), "keep");
  ASSERT_EQ(open("any.txt", kModeBinary, 1), 0);
  ASSERT_EQ(open("any.txt", kModeInput, 2), 0);
  ASSERT_EQ(open("any.txt", kModeRandom, 3), 0);
  write_file(path("empty.txt"), "");
  ASSERT_EQ(open("empty.txt", kModeOutput, 4, kAccessReadOnly), 0);  // output that may only read
  struct Case {
    int32_t number;
    int32_t error;
  };
  // Numbers 0 and 9 have no open file and give 52. The binary, input and random files give 54,
  // since text printing is refused in those modes. The read-only output file opens without error
  // and fails only at the print, with 75.
  for (const Case& c : {Case{0, 52}, Case{9, 52}, Case{1, 54}, Case{2, 54}, Case{3, 54},
                        Case{4, 75}, Case{-2, 0}}) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(print(c.number, "text", true, true, true), c.error);
  }
  // Counts raises rather than pending errors, so it also shows that each failing print raised
  // exactly one.
  EXPECT_EQ(errors.raised, 6);  // the negative number raised nothing
  EXPECT_EQ(flushed_file("any.txt"), "keep");
  EXPECT_EQ(flushed_file("empty.txt"), "");
}

TEST_F(TextOutput, NothingHappensWhileAnErrorIsPending) {
  ASSERT_EQ(open("quiet.txt", kModeOutput, 1), 0);
  errors.raise_error(13);
  files.file_write_text(1, Name("text").rt(), true, true, true);
  // The earlier error comes back unchanged, and the checks below show that neither text nor column
  // moved.
  EXPECT_EQ(errors.take(), 13);
  EXPECT_EQ(flushed_file("quiet.txt"), "");
  EXPECT_EQ(slot_of(1).column, 1);
}

}  // namespace
}  // namespace stl2wrl
