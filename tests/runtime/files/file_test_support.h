#pragma once
// What the file tests share: an error sink that keeps what was raised, a
// temporary folder of real files, and the files layer over real value stores.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "runtime/files/files.h"
#include "runtime/values/low_memory.h"
#include "runtime/values/string_store.h"
#include "runtime/values/variable_pool.h"

namespace stl2wrl::testing_files {

// The statement protocol in small: the first number is the statement's
// error, and every operation sees it pending until the next statement.
class RecordingSink final : public ErrorSink {
 public:
  void raise_error(int32_t number) override {
    ++raised;
    if (pending == 0) pending = number;
  }
  bool error_pending() const override { return pending != 0; }
  // The error of the statement just run, which then ends.
  int32_t take() { return std::exchange(pending, 0); }

  int32_t pending = 0;
  int raised = 0;
};

// A fresh folder under the system's temporary folder, removed with its
// contents afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::random_device seed;
    for (int tries = 0; tries < kMostTries && path_.empty(); ++tries) {
      const std::string candidate =
          ::testing::TempDir() + "stl2wrl-files-" + std::to_string(seed());
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
    }
    if (path_.empty()) std::abort();
  }
  ~TempFolder() { remove_tree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  // A name that is taken is taken again only by a very unlucky run.
  static constexpr int kMostTries = 100;

  // Tests make read-only folders and files: each is made writable first.
  static void remove_tree(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error) return;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow,
                    error);
    if (fs::is_directory(status)) {
      for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
        remove_tree(entry.path());
      }
    }
    fs::remove(path, error);
  }

  std::string path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// A name as the program logic passes it: counted bytes, not terminated.
struct Name {
  explicit Name(std::string text) : bytes(std::move(text)) {
    string.text = bytes.data();
    string.length = int32_t(bytes.size());
    string.read_only = true;
  }
  const RtString* rt() const { return &string; }

  std::string bytes;
  RtString string;
};

// The files layer over real value stores and, unless a test chooses another
// file system, the system's own files; with a temporary folder to work in.
class FileTableTest : public ::testing::Test {
 protected:
  explicit FileTableTest(OsFileSystem& system = system_files())
      : files{errors, strings, pool, system} {}

  std::string path(const std::string& name) const { return folder / name; }

  // Opens `name` in the folder; returns the error raised, 0 when none.
  int32_t open(const std::string& name, int32_t mode, int32_t number,
               int32_t access = kAccessNotGiven, int32_t lock = kLockNone) {
    files.file_open(Name(path(name)).rt(), mode, access, lock, number, 0, false);
    return errors.take();
  }
  int32_t open_random(const std::string& name, int32_t number, int64_t record_length) {
    files.file_open(Name(path(name)).rt(), kModeRandom, kAccessNotGiven, kLockNone, number,
                    record_length, true);
    return errors.take();
  }
  // Writes wait in a file's buffer until a flush point; a test that looks at
  // a file from outside flushes first, as the program does before anyone can.
  std::string flushed_file(const std::string& name) {
    EXPECT_EQ(flush(), 0);
    return read_file(path(name));
  }
  // The number a flush of every file raised, 0 when none.
  int32_t flush() {
    const std::optional<ErrorNumber> failure = files.flush_all();
    return failure ? int32_t(*failure) : 0;
  }
  const FileSlot& slot_of(int32_t number) const {
    const FileSlot* slot = table.slot(table.slot_of(number));
    if (slot == nullptr) std::abort();
    return *slot;
  }

  TempFolder folder;  // first made, last removed: after the table has closed its files
  RecordingSink errors;
  LowMemoryImage low_memory;
  StringStore strings{errors, low_memory};
  VariablePool pool{errors};
  Files files;
  FileTable& table = files.table();
  RawFiles& raw = files.raw();
};

// Two openings of one file conflict the way Windows sharing does.
class Sharing : public FileTableTest {
 protected:
  void SetUp() override { write_file(path("shared.dat"), "shared"); }
  int32_t open_shared(int32_t number, int32_t mode, int32_t access, int32_t lock) {
    return open("shared.dat", mode, number, access, lock);
  }
};

}  // namespace stl2wrl::testing_files
