// File tests that only a POSIX system can stage: a device that is always
// full, a file size limit in a forked child, a FIFO, and a sparse file made
// by truncate.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>

#include "tests/runtime/files/file_test_support.h"
#include "tests/runtime/files/positioned_fixture.h"

namespace stl2wrl {
namespace {

using testing_files::FileTableTest;
using testing_files::Name;
using testing_files::Positioned;
using testing_files::read_file;
using testing_files::write_file;

TEST_F(Positioned, FullDeviceFailsTheWrite) {
  files.file_open(Name("/dev/full").rt(), kModeBinary, kAccessNotGiven, kLockNone, 1, 0, false);
  ASSERT_EQ(errors.take(), 0);
  EXPECT_EQ(write_at(1, 1, "data"), 0);  // held back until a flush point
  EXPECT_EQ(flush(), 75);
}

TEST_F(Positioned, WritePastTheFileSizeLimitIsAShortWrite) {
  open_pattern(0);
  // In a child, so the limit and the ignored signal stay there.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {6, 6};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Bytes 3 to 6 fit, 7 and 8 do not; the hand-over finds it.
    const bool ok = write_at(1, 3, "abcdef") == 0 && flush() == 75;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(path("data.bin")), std::string(2, '\0') + "abcd");
}

TEST_F(Positioned, PositionsBeyondFourGibibytes) {
  constexpr int64_t kSize = (int64_t{5} << 30) + 7;
  write_file(path("big.bin"), "");
  ASSERT_EQ(::truncate(path("big.bin").c_str(), kSize), 0);  // sparse: no disk used
  ASSERT_EQ(open("big.bin", kModeBinary, 1), 0);
  const int64_t position = (int64_t{4} << 30) + 11;
  EXPECT_EQ(write_at(1, position, "high"), 0);
  EXPECT_EQ(read_at(1, position - 1, 6), std::string("\0high\0", 6));
  EXPECT_EQ(read_at(1, kSize - 1, 4), std::string(4, '\0'));
  EXPECT_EQ(slot_of(1).position, kSize);
  EXPECT_TRUE(slot_of(1).at_end);
  EXPECT_EQ(raw.raw_size(table.slot_of(1)), kSize);

  const int fd = ::open(path("big.bin").c_str(), O_RDONLY);
  char bytes[4] = {};
  EXPECT_EQ(::pread(fd, bytes, 4, position - 1), 4);
  ::close(fd);
  EXPECT_EQ(std::string(bytes, 4), "high");
}

class TextOutput : public FileTableTest {
 protected:
  int32_t print(int32_t number, const std::string& text, bool space, bool zone, bool line_end) {
    files.file_write_text(number, Name(text).rt(), space, zone, line_end);
    return errors.take();
  }
};

TEST_F(TextOutput, FullDeviceFailsAndKeepsTheColumn) {
  files.file_open(Name("/dev/full").rt(), kModeOutput, kAccessNotGiven, kLockNone, 1, 0, false);
  ASSERT_EQ(errors.take(), 0);
  EXPECT_EQ(print(1, "lost", true, false, true), 0);  // held back until a flush point
  EXPECT_EQ(slot_of(1).column, 1);
  EXPECT_EQ(flush(), 75);
}

TEST_F(TextOutput, FailedLineEndKeepsTheTextBeforeIt) {
  ASSERT_EQ(open("limited.txt", kModeOutput, 1), 0);
  // In a child, so the size limit and the ignored signal stay there.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {5, 5};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The space fits, the line end does not; the hand-over finds it.
    const bool ok = print(1, "abcd", true, false, true) == 0 && flush() == 75;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(path("limited.txt")), "abcd ");
}

using FileBuffers = FileTableTest;

// A close hands the bytes over; when that fails, the close raises the
// write's number and the number is closed all the same.
TEST_F(FileBuffers, CloseRaisesAFailedHandOver) {
  files.file_open(Name("/dev/full").rt(), kModeOutput, kAccessNotGiven, kLockNone, 1, 0, false);
  ASSERT_EQ(errors.take(), 0);
  ASSERT_EQ(open("fine.txt", kModeOutput, 2), 0);
  files.file_write_text(1, Name("lost").rt(), false, false, true);
  files.file_write_text(2, Name("kept").rt(), false, false, true);
  EXPECT_EQ(errors.take(), 0);

  files.file_close(1, true);
  EXPECT_EQ(errors.take(), 75);
  EXPECT_EQ(files.lookup_number(1), 0);

  files.file_write_text(2, Name("more").rt(), false, false, true);
  files.file_close(0, false);  // close-all with nothing failing raises nothing
  EXPECT_EQ(errors.take(), 0);
  EXPECT_EQ(read_file(path("fine.txt")), "kept\r\nmore\r\n");
}

// A FIFO has no positions: writes go out in order and reads take what comes.
TEST_F(FileBuffers, FifosKeepWorking) {
  const std::string fifo = path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(open("pipe", kModeOutput, 1), 0);
  files.file_write_text(1, Name("through").rt(), true, false, false);
  files.file_write_text(1, Name("the pipe").rt(), false, false, true);
  EXPECT_EQ(flush(), 0);
  char got[64] = {};
  const ssize_t n = ::read(reader, got, sizeof got);
  EXPECT_EQ(std::string(got, std::size_t(n > 0 ? n : 0)), "through the pipe\r\n");
  files.file_close(1, true);
  ::close(reader);
}

}  // namespace
}  // namespace stl2wrl
