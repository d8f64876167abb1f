// The name "-" on Windows handles put in the place of the standard ones:
// the bytes pass as they are both ways (no "\r" added or taken away, no
// Ctrl+Z read as the end), an output standing at the end of a file writes
// after what it holds, and an input kept in a temporary file takes that
// file with it once its last opening is gone.
// Run under wine by tools/test_windows.

#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "platform/win32/win32_file.h"
#include "runtime/files/os_streams.h"
#include "runtime/files/raw_codes.h"
#include "runtime/files/standard_streams.h"
#include "tests/fresh_folder.h"

namespace stl2wrl {
namespace {

namespace fs = std::filesystem;

// Every byte a text mode would change: line ends of each kind, a lone "\r",
// Ctrl+Z, and a NUL.
const std::string kBytes("line\nnext\r\nlone\r\x1a after the mark\0end\n", 38);

constexpr OpenRequest kToRead{.read = true};
constexpr OpenRequest kToReplace{.write = true, .create = true, .truncate_nonempty = true};

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_whole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_at(OsFile& file, int64_t offset, uint64_t count) {
  std::string bytes(count, '\0');
  const TransferResult got = file.read_at(offset, bytes.data(), count);
  EXPECT_EQ(got.code, raw::kOk);
  bytes.resize(got.count);
  return bytes;
}

// `handle` as one of the process's standard handles for this object's life,
// the old one back after.
class InPlaceOf {
 public:
  InPlaceOf(DWORD which, HANDLE handle) : which_(which), saved_(::GetStdHandle(which)) {
    ::SetStdHandle(which, handle);
  }
  ~InPlaceOf() { ::SetStdHandle(which_, saved_); }
  InPlaceOf(const InPlaceOf&) = delete;
  InPlaceOf& operator=(const InPlaceOf&) = delete;

 private:
  DWORD which_;
  HANDLE saved_;
};

// The system's temporary folder is `folder` for this object's life.
class TemporaryFolderAt {
 public:
  explicit TemporaryFolderAt(const fs::path& folder) {
    const DWORD length = ::GetEnvironmentVariableW(L"TMP", nullptr, 0);
    if (length != 0) {
      saved_.resize(length);
      saved_.resize(::GetEnvironmentVariableW(L"TMP", saved_.data(), length));
      had_ = true;
    }
    ::SetEnvironmentVariableW(L"TMP", folder.wstring().c_str());
  }
  ~TemporaryFolderAt() { ::SetEnvironmentVariableW(L"TMP", had_ ? saved_.c_str() : nullptr); }

 private:
  std::wstring saved_;
  bool had_ = false;
};

TEST(Win32Streams, OutputBytesFollowWhatTheFileHeldAsTheyAre) {
  const fs::path folder = testing::fresh_folder("stl2wrl-streams-");
  const fs::path path = folder / "log.txt";
  write_whole(path, "kept\r\n");
  // As a command shell's ">>" gives it: written at the end of the file.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_NE(::SetFilePointer(file, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  StandardStreams streams;
  OpenResult opened;
  NameTarget reached;
  {
    const InPlaceOf out(STD_OUTPUT_HANDLE, file);
    opened = streams.open("-", kToReplace);
    reached = streams.reach("-", NameUse::replace);
  }
  ::CloseHandle(file);
  ASSERT_EQ(opened.code, raw::kOk);
  EXPECT_FALSE(opened.file->can_seek());
  EXPECT_EQ(opened.file->write_at(0, kBytes.data(), kBytes.size()).code, raw::kOk);
  opened.file.reset();
  EXPECT_EQ(read_whole(path), "kept\r\n" + kBytes);
  // The guards see the file the output stream writes to.
  EXPECT_EQ(reached.kind, FileKind::regular);
  ASSERT_TRUE(reached.identity);
  EXPECT_EQ(reached.identity, Win32FileSystem().reach(path.string(), NameUse::open).identity);
  fs::remove_all(folder);
}

TEST(Win32Streams, PipedInputBytesAreKeptAsTheyAre) {
  struct Case {
    const char* kept;
    uint64_t memory_bytes;
  };
  for (const Case& c : {Case{"in memory", StandardStreams::kMemoryInputBytes},
                        Case{"in the temporary file", 0}}) {
    SCOPED_TRACE(c.kept);
    const fs::path temporary = testing::fresh_folder("stl2wrl-kept-");
    const TemporaryFolderAt at(temporary);
    HANDLE read_end = INVALID_HANDLE_VALUE, write_end = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
    std::thread feeder([write_end] {
      DWORD moved = 0;
      ::WriteFile(write_end, kBytes.data(), DWORD(kBytes.size()), &moved, nullptr);
      ::CloseHandle(write_end);  // the input ends here
    });
    auto streams = std::make_unique<StandardStreams>(system_files(), c.memory_bytes);
    OpenResult opened;
    NameTarget reached;
    {
      const InPlaceOf in(STD_INPUT_HANDLE, read_end);
      opened = streams->open("-", kToRead);
      reached = streams->reach("-", NameUse::open);
    }
    feeder.join();
    ::CloseHandle(read_end);
    ASSERT_EQ(opened.code, raw::kOk);
    EXPECT_EQ(opened.file->size(), int64_t(kBytes.size()));
    EXPECT_EQ(read_at(*opened.file, 15, 100), kBytes.substr(15));
    EXPECT_EQ(read_at(*opened.file, 0, 11), "line\nnext\r\n");
    EXPECT_EQ(reached.kind, FileKind::other);
    EXPECT_FALSE(reached.identity);  // a pipe has none of its own

    opened.file.reset();
    streams.reset();
    EXPECT_TRUE(fs::is_empty(temporary)) << "the kept copy outlived its last opening";
    fs::remove_all(temporary);
  }
}

TEST(Win32Streams, OutputThroughAPipeReachesItsReaderWhole) {
  HANDLE read_end = INVALID_HANDLE_VALUE, write_end = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  std::string got;
  std::thread drain([read_end, &got] {
    char piece[64];
    DWORD moved = 0;
    while (::ReadFile(read_end, piece, sizeof piece, &moved, nullptr) && moved != 0)
      got.append(piece, moved);
  });
  StandardStreams streams;
  OpenResult opened;
  {
    const InPlaceOf out(STD_OUTPUT_HANDLE, write_end);
    opened = streams.open("-", kToReplace);
  }
  ::CloseHandle(write_end);  // the opening holds a handle of its own
  if (opened.code == raw::kOk) {
    EXPECT_EQ(opened.file->write_at(0, kBytes.data(), kBytes.size()).code, raw::kOk);
  }
  opened.file.reset();
  drain.join();
  ::CloseHandle(read_end);
  ASSERT_EQ(opened.code, raw::kOk);
  EXPECT_EQ(got, kBytes);
}

TEST(Win32Streams, TheTemporaryFileIsReadAndWrittenAtOffsetsAndGoneOnceClosed) {
  const fs::path temporary = testing::fresh_folder("stl2wrl-temporary-");
  const TemporaryFolderAt at(temporary);
  OpenResult opened = open_unnamed_temporary();
  ASSERT_EQ(opened.code, raw::kOk);
  EXPECT_TRUE(opened.file->can_seek());
  EXPECT_EQ(opened.file->write_at(6, "world", 5).code, raw::kOk);
  EXPECT_EQ(opened.file->write_at(0, "hello ", 6).code, raw::kOk);
  EXPECT_EQ(opened.file->size(), 11);
  EXPECT_EQ(read_at(*opened.file, 3, 100), "lo world");
  opened.file.reset();
  EXPECT_TRUE(fs::is_empty(temporary));
  fs::remove_all(temporary);
}

}  // namespace
}  // namespace stl2wrl
