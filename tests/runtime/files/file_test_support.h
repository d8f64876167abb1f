#pragma once
// What the file tests share: an error sink that keeps what was raised, a
// temporary folder of real files, and the files layer over real value stores.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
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
    std::string pattern = ::testing::TempDir() + "stl2wrl-files-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() { remove_tree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  static void remove_tree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      ::chmod(path.c_str(), 0700);  // tests make read-only folders
      if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
          const std::string name = entry->d_name;
          if (name != "." && name != "..") remove_tree(path + "/" + name);
        }
        ::closedir(dir);
      }
      ::rmdir(path.c_str());
    } else {
      ::unlink(path.c_str());
    }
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
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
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

// Runs `check` where file permissions apply: directly for an ordinary user,
// and for root in a child process that has become the user "nobody". Gives
// what `check` returned, or nothing when root cannot drop its rights here.
inline std::optional<int32_t> run_unprivileged(const std::function<int32_t()>& check) {
  if (::geteuid() != 0) return check();
  constexpr int32_t kNoDrop = INT32_MIN;
  constexpr uid_t kNobody = 65534;
  int channel[2];
  if (::pipe(channel) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    int32_t result = kNoDrop;
    if (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) result = check();
    (void)!::write(channel[1], &result, sizeof result);
    ::_exit(0);
  }
  ::close(channel[1]);
  int32_t result = kNoDrop;
  const bool got = ::read(channel[0], &result, sizeof result) == sizeof result;
  ::close(channel[0]);
  ::waitpid(child, nullptr, 0);
  if (!got || result == kNoDrop) return std::nullopt;
  return result;
}

}  // namespace stl2wrl::testing_files
