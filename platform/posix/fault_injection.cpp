/*
 * Counts file calls by kind and makes chosen ones fail with a given errno. The overrides ask fails
 * and return -1 when it says so, else they give the result of PosixCalls. One mutex guards the
 * fault and the counters, and it is not held during the real call, so threads do not wait for each
 * other's input and output.
 */
#include "platform/posix/fault_injection.h"

#include <cerrno>

namespace stl2wrl {

// The per-kind totals in calls_ are kept; only reset_calls zeroes them.
void FaultyCalls::inject(const Fault& fault) {
  const std::lock_guard lock(mutex_);
  fault_ = fault;
  armed_ = true;
  seen_ = 0;
  failed_ = 0;
}

// failed_ is left alone, so the count can still be read after the fault is gone.
void FaultyCalls::clear() {
  const std::lock_guard lock(mutex_);
  armed_ = false;
}

int FaultyCalls::failed() const {
  const std::lock_guard lock(mutex_);
  return failed_;
}

int FaultyCalls::calls(FileCall call) const {
  const std::lock_guard lock(mutex_);
  return calls_[std::size_t(call)];
}

void FaultyCalls::reset_calls() {
  const std::lock_guard lock(mutex_);
  calls_.fill(0);
}

// True, with errno set, when this call of kind `call` is one the fault fails.
bool FaultyCalls::fails(FileCall call) {
  const std::lock_guard lock(mutex_);
  ++calls_[std::size_t(call)];
  if (!armed_ || call != fault_.call) return false;
  const int index = seen_++;
  // With after = 2 and times = 1, indexes 0 and 1 succeed, 2 fails, and 3 succeeds again because 3
  // >= 2 + 1.
  if (index < fault_.after) return false;
  if (fault_.times != Fault::kEveryTime && index >= fault_.after + fault_.times) return false;
  ++failed_;
  errno = fault_.error;
  return true;
}

int FaultyCalls::open(const char* path, int flags, mode_t mode) {
  return fails(FileCall::open) ? -1 : PosixCalls::open(path, flags, mode);
}

int FaultyCalls::fstat(int fd, struct stat* st) {
  return fails(FileCall::size) ? -1 : PosixCalls::fstat(fd, st);
}

ssize_t FaultyCalls::pread(int fd, void* into, std::size_t count, off_t offset) {
  return fails(FileCall::read_at) ? -1 : PosixCalls::pread(fd, into, count, offset);
}

ssize_t FaultyCalls::read(int fd, void* into, std::size_t count) {
  return fails(FileCall::read_at) ? -1 : PosixCalls::read(fd, into, count);
}

ssize_t FaultyCalls::pwrite(int fd, const void* from, std::size_t count, off_t offset) {
  return fails(FileCall::write_at) ? -1 : PosixCalls::pwrite(fd, from, count, offset);
}

ssize_t FaultyCalls::write(int fd, const void* from, std::size_t count) {
  return fails(FileCall::write_at) ? -1 : PosixCalls::write(fd, from, count);
}

int FaultyCalls::ftruncate(int fd, off_t length) {
  return fails(FileCall::truncate) ? -1 : PosixCalls::ftruncate(fd, length);
}

int FaultyCalls::lock(int fd, int command, struct flock* region) {
  return fails(FileCall::lock) ? -1 : PosixCalls::lock(fd, command, region);
}

// A failed close still gives the descriptor back, as Linux's close does, so
// that a test of it leaks nothing.
int FaultyCalls::close(int fd) {
  const int result = PosixCalls::close(fd);
  // Asked after the real close, so the fault's errno is the one the caller sees.
  if (!fails(FileCall::close)) return result;
  return -1;
}

}  // namespace stl2wrl
