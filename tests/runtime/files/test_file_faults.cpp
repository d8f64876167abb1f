// The statements over files whose system calls fail on demand: each failure
// must raise the number that the same failure of the real system would, and
// leave the file, the table and the slot as they were.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/posix/fault_injection.h"
#include "tests/runtime/files/file_test_support.h"

namespace stl2wrl {
namespace {

using testing_files::FileTableTest;
using testing_files::Name;
using testing_files::read_file;
using testing_files::write_file;

// A base of its own, so that the injector is made before the table and
// outlives every file the table holds.
struct InjectorFirst {
  FaultInjectingFiles faults;
};

class FileFaults : protected InjectorFirst, public FileTableTest {
 protected:
  FileFaults() : FileTableTest(faults) {}

  void fail(FileCall call, int error, int after = 0, int times = Fault::kEveryTime) {
    faults.inject({call, error, after, times});
  }
  int32_t write_at(int32_t number, int64_t position, std::string bytes) {
    ByteElement element{bytes.data(), int32_t(bytes.size())};
    files.file_write_at(number, position, &element, true);
    return errors.take();
  }
  int32_t print(int32_t number, const std::string& text, bool space, bool line_end) {
    files.file_write_text(number, Name(text).rt(), space, false, line_end);
    return errors.take();
  }
};

struct ErrnoCase {
  int error;
  int32_t raised;
};

// Writes are held back, so a failing write surfaces where the buffers are
// handed over: with the number the write itself would have raised.
TEST_F(FileFaults, WriteFailuresRaiseTheirNumbersWhenHandedOver) {
  const ErrnoCase cases[] = {
      {ENOSPC, 75}, {EIO, 75},   {EDQUOT, 75}, {EFBIG, 75},  // faults, listed or not
      {EACCES, 70}, {EPERM, 70}, {EAGAIN, 70},               // refusals
  };
  for (const ErrnoCase& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    ASSERT_EQ(open("data.bin", kModeBinary, 1), 0);
    ASSERT_EQ(open("text.txt", kModeOutput, 2), 0);
    fail(FileCall::write_at, c.error);
    EXPECT_EQ(write_at(1, 3, "data"), 0);
    EXPECT_EQ(print(2, "text", true, true), 0);
    EXPECT_EQ(faults.failed(), 0);
    EXPECT_EQ(flush(), c.raised);
    EXPECT_EQ(faults.failed(), 2);  // both files were offered, not just the first
    EXPECT_EQ(flush(), 0);          // a failure is reported once
    faults.clear();
    files.file_close(0, false);
    EXPECT_EQ(errors.take(), 0);
    EXPECT_EQ(read_file(path("data.bin")), "");
    EXPECT_EQ(read_file(path("text.txt")), "");
  }
}

TEST_F(FileFaults, ReadFailuresRaiseTheirNumbersAndLeaveTheVariable) {
  const ErrnoCase cases[] = {
      {EIO, 75},    {ENXIO, 75},  {ENOENT, 75},  // in a transfer these are faults
      {EACCES, 70}, {EISDIR, 70},
  };
  write_file(path("data.bin"), "0123456789");
  for (const ErrnoCase& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    for (const int32_t mode : {kModeBinary, kModeRandom}) {
      ASSERT_EQ(open("data.bin", mode, 1), 0);
      fail(FileCall::read_at, c.error);
      std::string bytes(4, '\xEE');
      ByteElement element{bytes.data(), 4};
      files.file_read_at(1, 1, &element, true);
      EXPECT_EQ(errors.take(), c.raised) << "mode " << mode;
      EXPECT_EQ(bytes, std::string(4, '\xEE'));
      EXPECT_EQ(slot_of(1).position, 0);
      EXPECT_FALSE(slot_of(1).at_end);
      faults.clear();
      files.file_close(1, true);
    }
  }
}

TEST_F(FileFaults, InterruptedTransfersAreRetried) {
  ASSERT_EQ(open("data.bin", kModeBinary, 1), 0);
  fail(FileCall::write_at, EINTR, 0, 1);
  EXPECT_EQ(write_at(1, 2, "abc"), 0);
  EXPECT_EQ(flushed_file("data.bin"), std::string(1, '\0') + "abc");
  EXPECT_EQ(faults.failed(), 1);

  fail(FileCall::read_at, EINTR, 0, 1);
  std::string bytes(3, '\xEE');
  ByteElement element{bytes.data(), 3};
  files.file_read_at(1, 2, &element, true);
  EXPECT_EQ(errors.take(), 0);
  EXPECT_EQ(faults.failed(), 1);
  EXPECT_EQ(bytes, "abc");
  EXPECT_FALSE(slot_of(1).at_end);
}

// A signal may interrupt any call of an opening too; each is made again.
TEST_F(FileFaults, InterruptedOpeningCallsAreRetried) {
  for (const FileCall call : {FileCall::open, FileCall::size, FileCall::truncate, FileCall::lock}) {
    SCOPED_TRACE(int(call));
    write_file(path("out.txt"), "old");
    fail(call, EINTR, 0, 1);
    ASSERT_EQ(open("out.txt", kModeOutput, 1), 0);
    EXPECT_EQ(faults.failed(), 1);
    EXPECT_EQ(read_file(path("out.txt")), "");
    faults.clear();
    files.file_close(1, true);
  }
  // And the size an open file is asked for.
  ASSERT_EQ(open("out.txt", kModeBinary, 2), 0);
  EXPECT_EQ(write_at(2, 1, "12345"), 0);
  fail(FileCall::size, EINTR, 0, 1);
  EXPECT_EQ(raw.raw_size(table.slot_of(2)), 5);
  EXPECT_EQ(faults.failed(), 1);
}

// A print lands whole in the buffer, and the column moves with it; a
// hand-over that fails loses only what it carried, and earlier ones stay.
TEST_F(FileFaults, PrintFailingAtTheHandOverKeepsWhatWentBefore) {
  struct Case {
    bool flush_first;  // hand "ab" over before the failing print
    std::string file;
  };
  const Case cases[] = {{false, ""}, {true, "ab \r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flush_first);
    ASSERT_EQ(open("text.txt", kModeOutput, 1), 0);
    EXPECT_EQ(print(1, "ab", true, true), 0);
    if (c.flush_first) {
      EXPECT_EQ(flush(), 0);
    }
    fail(FileCall::write_at, ENOSPC);
    EXPECT_EQ(print(1, "cd", true, false), 0);
    EXPECT_EQ(slot_of(1).column, 4);
    EXPECT_EQ(flush(), 75);
    faults.clear();
    EXPECT_EQ(read_file(path("text.txt")), c.file);
    files.file_close(1, true);
    EXPECT_EQ(errors.take(), 0);
  }
}

TEST_F(FileFaults, OpenFailuresRaiseTheirNumbersAndLeaveTheNumberFree) {
  const ErrnoCase cases[] = {
      {EMFILE, 53},  {ENFILE, 53}, {EIO, 53},  // too many files, faults
      {ELOOP, 53},                             // not in the table: not found
      {ENOENT, 53},                            // missing, though its folder is there
      {ENOTDIR, 76},                           // a file where a folder should be
      {EACCES, 70},  {EROFS, 70},  {ETXTBSY, 70}, {ENXIO, 68}, {ENODEV, 68},
  };
  write_file(path("there.txt"), "there");
  for (const ErrnoCase& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    for (const int32_t mode : {kModeInput, kModeOutput}) {
      fail(FileCall::open, c.error);
      EXPECT_EQ(open("there.txt", mode, 7), c.raised) << "mode " << mode;
      EXPECT_EQ(open("made.txt", mode, 7), c.raised) << "mode " << mode;
      EXPECT_EQ(files.lookup_number(7), 0);
      faults.clear();
    }
  }
  EXPECT_EQ(read_file(path("there.txt")), "there");
  EXPECT_FALSE(testing_files::exists(path("made.txt")));
  ASSERT_EQ(open("there.txt", kModeInput, 7), 0);
  EXPECT_EQ(table.slot_of(7), 0);  // every failed open gave its slot back
}

// Binary mode asks for reading and writing, then for reading only, then for
// writing only; every try the system refuses moves on to the next.
TEST_F(FileFaults, BinaryOpenFallsBackAsTheSystemRefuses) {
  struct Case {
    int refusals;
    int32_t raised;
    bool readable, writable;
  };
  const Case cases[] = {
      {0, 0, true, true},
      {1, 0, true, false},
      {2, 0, false, true},
      {3, 70, false, false},
  };
  write_file(path("data.bin"), "data");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusals);
    fail(FileCall::open, EACCES, 0, c.refusals);
    ASSERT_EQ(open("data.bin", kModeBinary, 1), c.raised);
    EXPECT_EQ(faults.failed(), c.refusals);
    if (c.raised == 0) {
      EXPECT_EQ(slot_of(1).readable, c.readable);
      EXPECT_EQ(slot_of(1).writable, c.writable);
      EXPECT_EQ(write_at(1, 1, "D"), c.writable ? 0 : 75);
    }
    faults.clear();
    files.file_close(1, true);
  }
  EXPECT_EQ(read_file(path("data.bin")), "Data");
}

TEST_F(FileFaults, InputProbeFailuresFailTheOpen) {
  const ErrnoCase cases[] = {{EACCES, 70}, {EAGAIN, 70}, {EIO, 75}, {ENXIO, 75}};
  write_file(path("there.txt"), "there");
  for (const ErrnoCase& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    fail(FileCall::read_at, c.error);
    EXPECT_EQ(open("there.txt", kModeInput, 3), c.raised);
    EXPECT_EQ(files.lookup_number(3), 0);
    faults.clear();
  }
  ASSERT_EQ(open("there.txt", kModeInput, 3), 0);
  EXPECT_EQ(table.slot_of(3), 0);  // the failed opens closed their files again
}

// Opening asks for the size of what it opened; that failing fails the open.
TEST_F(FileFaults, SizeFailureWhileOpeningFailsTheOpen) {
  const ErrnoCase cases[] = {{EIO, 53}, {EACCES, 70}, {EOVERFLOW, 53}};
  write_file(path("there.txt"), "there");
  for (const ErrnoCase& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    fail(FileCall::size, c.error);
    EXPECT_EQ(open("there.txt", kModeAppend, 2), c.raised);
    EXPECT_EQ(files.lookup_number(2), 0);
    faults.clear();
  }
}

// Once open, a size that cannot be learnt counts as an empty file: append
// starts at the beginning and input does not look for the end mark.
TEST_F(FileFaults, SizeUnknownAfterOpeningCountsAsEmpty) {
  write_file(path("log.txt"), "old text");
  fail(FileCall::size, EIO, 1);
  ASSERT_EQ(open("log.txt", kModeAppend, 1), 0);
  EXPECT_EQ(slot_of(1).position, 0);
  EXPECT_EQ(raw.raw_size(table.slot_of(1)), raw::kFault);  // EIO's class, for the statement that asks
  EXPECT_EQ(print(1, "new", false, false), 0);
  EXPECT_EQ(flushed_file("log.txt"), "new text");

  write_file(path("marked.txt"),
             "\x1a"
             "after");
  fail(FileCall::size, EIO, 1);
  ASSERT_EQ(open("marked.txt", kModeInput, 2), 0);
  EXPECT_FALSE(slot_of(2).at_end);
}

TEST_F(FileFaults, TruncateFailureFailsTheOutputOpenAndKeepsTheFile) {
  const ErrnoCase cases[] = {{EIO, 53}, {EINVAL, 53}, {EPERM, 70}, {EROFS, 70}};
  write_file(path("full.txt"), "contents");
  for (const ErrnoCase& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    fail(FileCall::truncate, c.error);
    EXPECT_EQ(open("full.txt", kModeOutput, 1), c.raised);
    EXPECT_EQ(files.lookup_number(1), 0);
    EXPECT_EQ(flushed_file("full.txt"), "contents");
  }
  // An empty file is not cut at all, so nothing can fail.
  write_file(path("empty.txt"), "");
  fail(FileCall::truncate, EIO);
  EXPECT_EQ(open("empty.txt", kModeOutput, 1), 0);
  EXPECT_EQ(faults.failed(), 0);
}

// The share marks: a refused mark whose holder cannot be seen is taken as a
// lock on the file, so a refusal; any other failure means the file system
// has no such locks, and the file opens without sharing rules.
TEST_F(FileFaults, LockFailures) {
  const ErrnoCase cases[] = {{EAGAIN, 70}, {EACCES, 70}, {ENOLCK, 0}, {EINVAL, 0}};
  write_file(path("shared.dat"), "shared");
  for (const ErrnoCase& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    fail(FileCall::lock, c.error);
    EXPECT_EQ(open("shared.dat", kModeInput, 1), c.raised);
    faults.clear();
    if (c.raised == 0) {
      // Without marks of its own, the first opening holds off nobody.
      EXPECT_EQ(open("shared.dat", kModeBinary, 2, kAccessReadWrite, kLockReadWrite), 0);
    }
    files.file_close(0, false);
  }
  // And with the locks working, the same pair conflicts.
  ASSERT_EQ(open("shared.dat", kModeInput, 1), 0);
  EXPECT_EQ(open("shared.dat", kModeBinary, 2, kAccessReadWrite, kLockReadWrite), 70);
}

TEST_F(FileFaults, CloseFailuresAreSilent) {
  write_file(path("a.txt"), "a");
  for (const int error : {EIO, EINTR}) {
    SCOPED_TRACE(std::strerror(error));
    ASSERT_EQ(open("a.txt", kModeInput, 4), 0);
    fail(FileCall::close, error);
    files.file_close(4, true);
    EXPECT_EQ(faults.failed(), 1);
    EXPECT_EQ(errors.raised, 0);
    EXPECT_EQ(files.lookup_number(4), 0);
    faults.clear();
  }
}

}  // namespace
}  // namespace stl2wrl
