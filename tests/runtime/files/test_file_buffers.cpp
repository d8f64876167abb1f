// The buffers behind every open file: what goes through them must be exactly
// what went straight to the system before, two numbers on one file must see
// each other's bytes, and what is held back reaches the file at a close or a
// flush, or raises its number there.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/files/buffered_file.h"
#include "tests/runtime/files/file_test_support.h"

namespace stl2wrl {
namespace {

using testing_files::FileTableTest;
using testing_files::Name;
using testing_files::read_file;
using testing_files::write_file;

constexpr int64_t kWindow = int64_t(BufferedFile::kReadWindowBytes);
constexpr int64_t kBuffer = int64_t(BufferedFile::kWriteBufferBytes);

class FileBuffers : public FileTableTest {
 protected:
  // Binary positions are 1-based.
  std::string read_at(int32_t number, int64_t offset, int32_t length) {
    std::string bytes(std::size_t(length), '\xEE');
    ByteElement element{bytes.data(), length};
    files.file_read_at(number, offset + 1, &element, true);
    EXPECT_EQ(errors.take(), 0);
    return bytes;
  }
  void write_at(int32_t number, int64_t offset, const std::string& bytes) {
    std::string copy = bytes;
    ByteElement element{copy.data(), int32_t(copy.size())};
    files.file_write_at(number, offset + 1, &element, true);
    EXPECT_EQ(errors.take(), 0);
  }
};

// A small generator, so that the mix of offsets and lengths is the same
// every run and still jumps back, forward, past the end and across windows.
struct Steps {
  uint32_t state = 12345;
  uint32_t next(uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  }
};

// Writes and reads at scattered offsets, small and larger than either
// buffer, checked against a plain string that models the file: every read
// gives the model's bytes, zeros past its end and the at-end flag with them.
TEST_F(FileBuffers, ScatteredTransfersMatchAFileWithoutBuffers) {
  ASSERT_EQ(open("model.bin", kModeBinary, 1), 0);
  std::string model;
  Steps steps;
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    const int64_t offset = steps.next(3 * uint32_t(kWindow));
    const bool large = steps.next(10) == 0;
    const auto length = int32_t(large ? kBuffer + steps.next(5000) : 1 + steps.next(300));
    if (steps.next(2) == 0) {
      const std::string bytes(std::size_t(length), char('a' + i % 26));
      write_at(1, offset, bytes);
      if (model.size() < std::size_t(offset + length)) model.resize(std::size_t(offset + length));
      model.replace(std::size_t(offset), bytes.size(), bytes);
    } else {
      std::string expected = model.size() > std::size_t(offset)
                                 ? model.substr(std::size_t(offset), std::size_t(length))
                                 : std::string();
      const bool short_read = expected.size() < std::size_t(length);
      expected.resize(std::size_t(length), '\0');
      ASSERT_EQ(read_at(1, offset, length), expected);
      EXPECT_EQ(slot_of(1).at_end, short_read);
    }
  }
  files.file_close(1, true);
  EXPECT_EQ(errors.take(), 0);
  EXPECT_EQ(read_file(path("model.bin")), model);
}

// Two numbers on one file: each sees what the other wrote, whether the
// bytes were still held back or the reader had already read ahead.
TEST_F(FileBuffers, TwoNumbersOnOneFileSeeEachOther) {
  write_file(path("shared.bin"), std::string(100, '.'));
  ASSERT_EQ(open("shared.bin", kModeBinary, 1), 0);
  ASSERT_EQ(open("shared.bin", kModeBinary, 2), 0);

  write_at(1, 10, "held back");
  EXPECT_EQ(read_at(2, 10, 9), "held back");

  EXPECT_EQ(read_at(2, 0, 4), "....");  // number 2 now holds a window over the file
  write_at(1, 50, "inside");
  EXPECT_EQ(read_at(2, 50, 6), "inside");

  write_at(1, 100, "beyond");  // past where number 2's window saw the end
  EXPECT_EQ(read_at(2, 100, 6), "beyond");

  // Overlapping writes through both land in the order they were made.
  write_at(2, 20, "second-");
  write_at(1, 20, "first");
  EXPECT_EQ(read_at(2, 20, 7), "firstd-");
  files.file_close(0, false);
  EXPECT_EQ(errors.take(), 0);
  EXPECT_EQ(read_file(path("shared.bin")).substr(20, 7), "firstd-");
}

// Another opening of a file that a number is still writing finds its end
// where the held-back bytes put it.
TEST_F(FileBuffers, AppendingThroughASecondNumberStartsAfterHeldBackBytes) {
  ASSERT_EQ(open("log.txt", kModeOutput, 1), 0);
  files.file_write_text(1, Name("first").rt(), false, false, true);
  ASSERT_EQ(open("log.txt", kModeAppend, 2), 0);
  files.file_write_text(2, Name("second").rt(), false, false, true);
  files.file_close(0, false);
  EXPECT_EQ(errors.take(), 0);
  EXPECT_EQ(read_file(path("log.txt")), "first\r\nsecond\r\n");
}

// A buffer that fills is handed over by the write that fills it, so a long
// run reaches the file without any other flush point.
TEST_F(FileBuffers, AFullBufferIsHandedOverByTheWriteThatFillsIt) {
  ASSERT_EQ(open("long.txt", kModeOutput, 1), 0);
  const std::string line(99, 'x');  // 101 bytes with the line end
  std::string written;
  while (written.size() <= std::size_t(kBuffer)) {
    files.file_write_text(1, Name(line).rt(), false, false, true);
    written += line + "\r\n";
  }
  EXPECT_EQ(errors.take(), 0);
  const std::string seen = read_file(path("long.txt"));
  EXPECT_GE(seen.size(), std::size_t(kBuffer) - line.size());
  EXPECT_EQ(seen, written.substr(0, seen.size()));
}

}  // namespace
}  // namespace stl2wrl
