/*
 * Forwards each method to the system call behind it, so results, -1 and errno reach the caller
 * untouched. The leading :: matters: without it a name such as open would mean the method itself.
 */
#include "platform/posix/posix_calls.h"

#include <sys/file.h>
#include <unistd.h>

namespace stl2wrl {
namespace {

// Overrides nothing: it is needed because the protected destructor of PosixCalls keeps the base
// from being a static object itself.
class KernelCalls final : public PosixCalls {};

}  // namespace

int PosixCalls::open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

int PosixCalls::fstat(int fd, struct stat* st) {
  return ::fstat(fd, st);
}

ssize_t PosixCalls::pread(int fd, void* into, std::size_t count, off_t offset) {
  return ::pread(fd, into, count, offset);
}

ssize_t PosixCalls::read(int fd, void* into, std::size_t count) {
  return ::read(fd, into, count);
}

ssize_t PosixCalls::pwrite(int fd, const void* from, std::size_t count, off_t offset) {
  return ::pwrite(fd, from, count, offset);
}

ssize_t PosixCalls::write(int fd, const void* from, std::size_t count) {
  return ::write(fd, from, count);
}

int PosixCalls::ftruncate(int fd, off_t length) {
  return ::ftruncate(fd, length);
}

// The region goes by pointer, as F_OFD_GETLK writes its answer into it.
int PosixCalls::lock(int fd, int command, struct flock* region) {
  return ::fcntl(fd, command, region);
}

int PosixCalls::whole_file_lock(int fd, int operation) {
  return ::flock(fd, operation);
}

int PosixCalls::close(int fd) {
  return ::close(fd);
}

PosixCalls& kernel_calls() {
  static KernelCalls calls;  // trivially destroyed: nothing runs at exit
  return calls;
}

}  // namespace stl2wrl
