#pragma once
// POSIX files whose system calls fail on demand. A fault names one kind of
// call and the errno it fails with; everything above the call runs as it does
// for real (EINTR retries, short writes, the errno table, the share rules),
// so the statements see exactly what that failure would give them. For tests
// and fuzzers: put a FaultInjectingFiles under a Files in place of
// system_files().

#include <array>
#include <mutex>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_file.h"
#include "runtime/files/os_file.h"

namespace stl2wrl {

// The kinds of call a fault can name.
enum class FileCall {
  open,      // open(2), both the plain try and the creating one
  read_at,   // pread(2), or read(2) on a file without positions
  write_at,  // pwrite(2), or write(2) on a file without positions
  size,      // fstat(2): opening uses it too, to learn what it opened
  truncate,  // ftruncate(2): output mode cutting a file that is not empty
  lock,      // fcntl(2) with the share marks' lock commands
  close,     // close(2)
};

// Every kind, in the enum's order.
inline constexpr FileCall kEveryFileCall[] = {
    FileCall::open,     FileCall::read_at, FileCall::write_at, FileCall::size,
    FileCall::truncate, FileCall::lock,    FileCall::close};

struct Fault {
  static constexpr int kEveryTime = -1;

  FileCall call = FileCall::open;
  int error = 0;           // the errno the call fails with
  int after = 0;           // calls of that kind that still succeed first
  int times = kEveryTime;  // failures before the call works again
};

// The kernel's calls, except the one a fault names.
class FaultyCalls final : public PosixCalls {
 public:
  void inject(const Fault& fault);  // replaces any earlier fault, counts from 0
  void clear();
  int failed() const;  // calls failed since the last inject
  // Calls of `call`'s kind made since the last reset, failed or not.
  int calls(FileCall call) const;
  void reset_calls();

  int open(const char* path, int flags, mode_t mode) override;
  int fstat(int fd, struct stat* st) override;
  ssize_t pread(int fd, void* into, std::size_t count, off_t offset) override;
  ssize_t read(int fd, void* into, std::size_t count) override;
  ssize_t pwrite(int fd, const void* from, std::size_t count, off_t offset) override;
  ssize_t write(int fd, const void* from, std::size_t count) override;
  int ftruncate(int fd, off_t length) override;
  int lock(int fd, int command, struct flock* region) override;
  int close(int fd) override;

 private:
  bool fails(FileCall call);

  // A large text file is read on two threads at once through one file.
  mutable std::mutex mutex_;
  std::array<int, std::size(kEveryFileCall)> calls_{};
  Fault fault_;
  bool armed_ = false;
  int seen_ = 0;  // calls of the fault's kind since it was injected
  int failed_ = 0;
};

// The POSIX file system over FaultyCalls. Files it opened use its calls, so
// it must outlive them (declare it before the Files it serves).
class FaultInjectingFiles final : public OsFileSystem {
 public:
  void inject(const Fault& fault) { calls_.inject(fault); }
  void clear() { calls_.clear(); }
  int failed() const { return calls_.failed(); }
  int calls(FileCall call) const { return calls_.calls(call); }
  void reset_calls() { calls_.reset_calls(); }

  OpenResult open(std::string_view name, const OpenRequest& request) override {
    return files_.open(name, request);
  }
  NameTarget reach(std::string_view name, NameUse use) override { return files_.reach(name, use); }

 private:
  FaultyCalls calls_;
  PosixFileSystem files_{calls_};
};

}  // namespace stl2wrl
