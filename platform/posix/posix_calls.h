#pragma once
// The system calls behind a POSIX file, gathered in one class so that a test
// or a fuzzer can make any of them fail (fault_injection.h) while everything
// above them, errno translation included, runs exactly as it does for real.
// The base class is the kernel itself.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace stl2wrl {

class PosixCalls {
 public:
  virtual int open(const char* path, int flags, mode_t mode);
  virtual int fstat(int fd, struct stat* st);
  virtual ssize_t pread(int fd, void* into, std::size_t count, off_t offset);
  virtual ssize_t read(int fd, void* into, std::size_t count);
  virtual ssize_t pwrite(int fd, const void* from, std::size_t count, off_t offset);
  virtual ssize_t write(int fd, const void* from, std::size_t count);
  virtual int ftruncate(int fd, off_t length);
  // F_OFD_SETLK and F_OFD_GETLK: the share marks of an opening, and the look
  // for other programs' record locks.
  virtual int lock(int fd, int command, struct flock* region);
  // flock(2): only to learn whether another program holds the whole file.
  virtual int whole_file_lock(int fd, int operation);
  virtual int close(int fd);

 protected:
  ~PosixCalls() = default;  // never owned through this type
};

// The kernel's calls; never destroyed, so files may close at any time.
PosixCalls& kernel_calls();

}  // namespace stl2wrl
