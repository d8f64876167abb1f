// The name "-" on real descriptors put in the place of the standard ones: a
// pipe as the input, read at positions from memory and from the temporary
// file; the output on files it must not cut and on pipes; what reach tells
// of each, and the guards that ask it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "runtime/files/os_streams.h"
#include "runtime/files/standard_streams.h"
#include "tests/runtime/files/file_test_support.h"

namespace stl2wrl {
namespace {

using testing_files::Name;
using testing_files::read_file;
using testing_files::RecordingSink;
using testing_files::TempFolder;
using testing_files::write_file;

constexpr OpenRequest kToRead{.read = true};
// As the direct writer opens its output: made, cut, and kept from its input.
constexpr OpenRequest kToReplace{.write = true, .create = true, .truncate_nonempty = true};

// Bytes that differ from their neighbours and repeat only every 251 * 256,
// so that a piece read from the wrong place shows.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 251) % 256);
  return bytes;
}

FileIdentity identity_of(int fd) {
  struct stat st {};
  EXPECT_EQ(::fstat(fd, &st), 0);
  return {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// `fd` in the place of a standard descriptor for this object's life, the
// old one back after. Streams are opened (duplicated) in between, so nothing
// the test prints meets the descriptor under test.
class InPlaceOf {
 public:
  InPlaceOf(int standard, int fd) : standard_(standard), saved_(::dup(standard)) {
    std::fflush(stdout);
    ::dup2(fd, standard);
  }
  ~InPlaceOf() {
    ::dup2(saved_, standard_);
    ::close(saved_);
  }
  InPlaceOf(const InPlaceOf&) = delete;
  InPlaceOf& operator=(const InPlaceOf&) = delete;

 private:
  int standard_;
  int saved_;
};

class Pipe {
 public:
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
    read_end = ends[0];
    write_end = ends[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() { close_end(read_end); }
  void close_write() { close_end(write_end); }

  int read_end;
  int write_end;

 private:
  static void close_end(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Writes `bytes` into the pipe from a thread of its own, in uneven pieces,
// then closes its end: the input ends where the bytes do. Made before the
// pipe is put in place and gone after, so that its end closes the read end
// too: a writer left with nobody to take its bytes fails rather than hangs.
class Feeder {
 public:
  Feeder(Pipe& pipe, std::string bytes)
      : pipe_(pipe), thread_([&pipe, bytes = std::move(bytes)] {
          static constexpr std::size_t kPieces[] = {1, 7, 4093, 65536, 30000};
          for (std::size_t at = 0, i = 0; at < bytes.size(); ++i) {
            const std::size_t piece = std::min(kPieces[i % 5], bytes.size() - at);
            const ssize_t n = ::write(pipe.write_end, bytes.data() + at, piece);
            if (n <= 0) break;
            at += std::size_t(n);
          }
          pipe.close_write();
        }) {}
  ~Feeder() {
    pipe_.close_read();
    thread_.join();
  }

 private:
  Pipe& pipe_;
  std::thread thread_;
};

// A write whose reader is gone fails, as the hosts have it, rather than
// ending the test program.
const auto kWritesWithoutReaderFail = std::signal(SIGPIPE, SIG_IGN);

// Reads everything from the pipe on a thread of its own, until every write
// end is closed; the pipe's own write end closes as the reading finishes.
class Drain {
 public:
  explicit Drain(Pipe& pipe)
      : pipe_(pipe), thread_([this, fd = pipe.read_end] {
          char piece[4096];
          for (ssize_t n; (n = ::read(fd, piece, sizeof piece)) > 0;) got_.append(piece, n);
        }) {}
  ~Drain() {
    if (thread_.joinable()) finish();
  }
  const std::string& finish() {
    pipe_.close_write();
    thread_.join();
    return got_;
  }

 private:
  Pipe& pipe_;
  std::string got_;
  std::thread thread_;
};

std::string read_at(OsFile& file, int64_t offset, uint64_t count) {
  std::string bytes(count, '\0');
  const TransferResult got = file.read_at(offset, bytes.data(), count);
  EXPECT_EQ(got.code, raw::kOk);
  bytes.resize(got.count);
  return bytes;
}

// The system's temporary folder is one of the test's for this object's life.
class TemporaryFolderAt {
 public:
  explicit TemporaryFolderAt(const std::string& folder) {
    if (const char* was = std::getenv("TMPDIR")) saved_ = was;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TemporaryFolderAt() {
    if (saved_) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> saved_;
};

bool is_empty_folder(const std::string& folder) {
  return std::filesystem::is_empty(folder);
}

TEST(StandardStreams, PipedInputIsReadAtPositionsWhereverItIsKept) {
  constexpr std::size_t kSize = 300'000;  // several pipe buffers and reading pieces
  struct Case {
    const char* kept;
    uint64_t memory_bytes;
  };
  const Case cases[] = {{"in memory", StandardStreams::kMemoryInputBytes},
                        {"in the temporary file", 0},
                        {"moved to the file part way", 100'000}};
  const std::string bytes = pattern(kSize);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    TempFolder temporary;
    const TemporaryFolderAt at(temporary.path());
    StandardStreams streams(system_files(), c.memory_bytes);
    Pipe pipe;
    const FileIdentity pipe_identity = identity_of(pipe.read_end);
    OpenResult first;
    NameTarget reached;
    {
      const Feeder feeder(pipe, bytes);
      const InPlaceOf in(STDIN_FILENO, pipe.read_end);
      first = streams.open("-", kToRead);
      reached = streams.reach("-", NameUse::open);
    }
    ASSERT_EQ(first.code, raw::kOk);
    EXPECT_TRUE(first.file->can_seek());
    EXPECT_EQ(first.file->size(), int64_t(kSize));
    EXPECT_EQ(read_at(*first.file, 99'990, 20), bytes.substr(99'990, 20));
    EXPECT_EQ(read_at(*first.file, 0, 100), bytes.substr(0, 100));
    EXPECT_EQ(read_at(*first.file, kSize - 5, 10), bytes.substr(kSize - 5));
    EXPECT_EQ(read_at(*first.file, kSize, 1), "");
    EXPECT_EQ(first.file->identity(), pipe_identity);
    EXPECT_EQ(reached.kind, FileKind::other);
    EXPECT_EQ(reached.identity, pipe_identity);
    // The kept file has no name, not even for the moment it is written.
    EXPECT_TRUE(is_empty_folder(temporary.path()));

    // The stream is read once: a later opening, with the pipe long gone,
    // reads the same bytes.
    const OpenResult again = streams.open("-", kToRead);
    ASSERT_EQ(again.code, raw::kOk);
    EXPECT_EQ(read_at(*again.file, 150'000, 8), bytes.substr(150'000, 8));
    first.file.reset();
    EXPECT_EQ(read_at(*again.file, kSize - 3, 3), bytes.substr(kSize - 3));
  }
}

TEST(StandardStreams, AnInputThatCannotBeKeptFailsEveryOpening) {
  TempFolder temporary;
  const TemporaryFolderAt at(temporary / "missing");
  StandardStreams streams(system_files(), 10);  // the input outgrows the memory at once
  Pipe pipe;
  OpenResult first;
  {
    const Feeder feeder(pipe, pattern(100));
    const InPlaceOf in(STDIN_FILENO, pipe.read_end);
    first = streams.open("-", kToRead);
  }
  EXPECT_EQ(first.code, raw::kPathNotFound);
  EXPECT_EQ(first.file, nullptr);
  // Not an empty file now that the stream is read.
  EXPECT_EQ(streams.open("-", kToRead).code, raw::kPathNotFound);
}

// The program opens "-" as it opens any name: to be read in binary mode, and
// its output to be cut. The output goes where the stream stands, whether it
// appends or was placed part way into a file by whoever started the process.
class StandardStreamStatements : public ::testing::Test {
 protected:
  int32_t open(const char* name, int32_t mode, int32_t access, int32_t number) {
    files.file_open(Name(name).rt(), mode, access, kLockNone, number, 0, false);
    return errors.take();
  }
  int32_t write_line(int32_t number, const std::string& text) {
    files.file_write_text(number, Name(text).rt(), false, false, true);
    return errors.take();
  }
  int32_t close(int32_t number) {
    files.file_close(number, true);
    return errors.take();
  }

  TempFolder folder;
  StandardStreams streams;
  RecordingSink errors;
  LowMemoryImage low_memory;
  StringStore strings{errors, low_memory};
  VariablePool pool{errors};
  Files files{errors, strings, pool, streams};
};

TEST_F(StandardStreamStatements, OutputIsWrittenWhereTheStreamStandsAndNeverCut) {
  const std::string before = "what the file held before the run\n";
  struct Case {
    const char* stream;
    int flags;
    off_t place;
    std::string expected;
  };
  const Case cases[] = {
      {"appending", O_WRONLY | O_APPEND, 0, before + "written\r\n"},
      {"placed part way", O_WRONLY, 5, before.substr(0, 5) + "written\r\n" + before.substr(14)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    const std::string path = folder / "log.txt";
    write_file(path, before);
    const int fd = ::open(path.c_str(), c.flags);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, c.place, SEEK_SET), c.place);
    {
      const InPlaceOf out(STDOUT_FILENO, fd);
      ASSERT_EQ(open("-", kModeOutput, kAccessWriteOnly, 13), 0);
    }
    ::close(fd);
    EXPECT_EQ(write_line(13, "written"), 0);
    EXPECT_EQ(close(13), 0);
    EXPECT_EQ(read_file(path), c.expected);
  }
}

// The direct writer writes at offsets from 0; the stream takes them after
// what it holds.
TEST(StandardStreams, OutputOffsetsAreTheStreamsOwnPlaces) {
  TempFolder folder;
  const std::string path = folder / "log.txt";
  write_file(path, "kept\n");
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  StandardStreams streams;
  OpenResult opened;
  {
    const InPlaceOf out(STDOUT_FILENO, fd);
    opened = streams.open("-", kToReplace);
  }
  ::close(fd);
  ASSERT_EQ(opened.code, raw::kOk);
  EXPECT_FALSE(opened.file->can_seek());
  EXPECT_EQ(opened.file->write_at(0, "first ", 6).code, raw::kOk);
  EXPECT_EQ(opened.file->write_at(6, "second\n", 7).code, raw::kOk);
  opened.file.reset();
  EXPECT_EQ(read_file(path), "kept\nfirst second\n");
}

TEST(StandardStreams, OutputThroughAPipeReachesItsReaderWholeAndLeavesTheStreamOpen) {
  constexpr std::size_t kSize = 1 << 20;  // many times what a pipe holds
  const std::string bytes = pattern(kSize);
  StandardStreams streams;
  Pipe pipe;
  Drain drain(pipe);
  NameTarget reached;
  {
    const InPlaceOf out(STDOUT_FILENO, pipe.write_end);
    OpenResult opened = streams.open("-", kToReplace);
    ASSERT_EQ(opened.code, raw::kOk);
    reached = streams.reach("-", NameUse::replace);
    const TransferResult put = opened.file->write_at(0, bytes.data(), kSize);
    EXPECT_EQ(put.code, raw::kOk);
    EXPECT_EQ(put.count, kSize);
    opened.file.reset();
    // Closing the file closed its own descriptor, not the process's stream.
    EXPECT_EQ(::write(STDOUT_FILENO, "end", 3), 3);
  }
  EXPECT_EQ(drain.finish(), bytes + "end");
  EXPECT_EQ(reached.kind, FileKind::other);
  EXPECT_EQ(reached.identity, identity_of(pipe.read_end));
  EXPECT_NE(reached.place, streams.reach("-", NameUse::open).place);
}

TEST(StandardStreams, AnOutputWhoseReaderIsGoneSaysSo) {
  StandardStreams streams;
  Pipe pipe;
  pipe.close_read();
  OpenResult opened;
  {
    const InPlaceOf out(STDOUT_FILENO, pipe.write_end);
    opened = streams.open("-", kToReplace);
  }
  ASSERT_EQ(opened.code, raw::kOk);
  const TransferResult put = opened.file->write_at(0, "lost", 4);
  EXPECT_EQ(put.code, raw::kFault);
  EXPECT_EQ(put.cause, FailureCause::no_reader);
}

// The guards go by identity: an output stream on the file an input reads is
// refused as an output of that name would be, and an input stream from a
// file keeps that file from being cut by name.
class HeldOne final : public HeldFiles {
 public:
  explicit HeldOne(FileIdentity file) : file_(file) {}
  bool holds(const FileIdentity& file) const override { return file == file_; }

 private:
  FileIdentity file_;
};

TEST(StandardStreams, OutputOnAFileTheOpenerHoldsIsRefusedUncut) {
  TempFolder folder;
  write_file(folder / "held.stl", "input");
  write_file(folder / "other.stl", "other");
  const int fd = ::open((folder / "held.stl").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  const FileIdentity held_file = identity_of(fd);
  StandardStreams streams;
  const int other = ::open((folder / "other.stl").c_str(), O_RDONLY);
  const HeldOne held(held_file), not_held(identity_of(other));
  ::close(other);
  OpenRequest request = kToReplace;
  OpenResult refused, taken;
  NameTarget reached;
  {
    const InPlaceOf out(STDOUT_FILENO, fd);
    request.held = &held;
    refused = streams.open("-", request);
    request.held = &not_held;
    taken = streams.open("-", request);
    reached = streams.reach("-", NameUse::replace);
  }
  ::close(fd);
  EXPECT_EQ(refused.code, raw::kAlreadyOpen);
  EXPECT_EQ(taken.code, raw::kOk);
  EXPECT_EQ(reached.kind, FileKind::regular);
  EXPECT_EQ(reached.identity, held_file);
  EXPECT_EQ(read_file(folder / "held.stl"), "input");
}

TEST_F(StandardStreamStatements, AnInputFromAFileKeepsThatFileFromBeingCutByName) {
  const std::string path = folder / "model.stl";
  write_file(path, "the model");
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    const InPlaceOf in(STDIN_FILENO, fd);
    ASSERT_EQ(open("-", kModeBinary, kAccessReadOnly, 12), 0);
  }
  ::close(fd);
  EXPECT_EQ(open(path.c_str(), kModeOutput, kAccessWriteOnly, 13), 55);  // file already open
  EXPECT_EQ(read_file(path), "the model");
}

// Only the name "-" itself, as the system sees names (up to a NUL), is a
// stream; a file of that name is reached by any other spelling of it.
TEST(StandardStreams, OnlyTheNameItselfIsAStream) {
  TempFolder folder;
  write_file(folder / "-", "the file");
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  StandardStreams streams;
  Pipe pipe;
  {
    const Feeder feeder(pipe, "the stream");
    const InPlaceOf in(STDIN_FILENO, pipe.read_end);
    struct Case {
      std::string name;
      int32_t code;
      std::string bytes;
    };
    const Case cases[] = {{"-", raw::kOk, "the stream"},
                          {std::string("-\0more", 6), raw::kOk, "the stream"},
                          {"./-", raw::kOk, "the file"},
                          {folder / "-", raw::kOk, "the file"},
                          {"--", raw::kNotFound, ""}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const OpenResult opened = streams.open(c.name, kToRead);
      ASSERT_EQ(opened.code, c.code);
      if (opened.file) {
        EXPECT_EQ(read_at(*opened.file, 0, 100), c.bytes);
      }
    }
    // No stream is both read and written.
    EXPECT_EQ(streams.open("-", {.read = true, .write = true}).code, raw::kDenied);
    EXPECT_EQ(streams.reach("./-", NameUse::open).kind, FileKind::regular);
  }
  std::filesystem::current_path(was);
}

// The temporary file itself: positions in both directions, and no name.
TEST(StandardStreams, TheUnnamedTemporaryFileIsReadAndWrittenAtPositions) {
  TempFolder temporary;
  const TemporaryFolderAt at(temporary.path());
  OpenResult opened = open_unnamed_temporary();
  ASSERT_EQ(opened.code, raw::kOk);
  OsFile& file = *opened.file;
  EXPECT_TRUE(file.can_seek());
  EXPECT_EQ(file.write_at(6, "world", 5).code, raw::kOk);
  EXPECT_EQ(file.write_at(0, "hello ", 6).code, raw::kOk);
  EXPECT_EQ(file.size(), 11);
  EXPECT_EQ(read_at(file, 3, 100), "lo world");
  EXPECT_TRUE(is_empty_folder(temporary.path()));
}

}  // namespace
}  // namespace stl2wrl
