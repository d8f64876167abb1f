// The standard streams as files on POSIX, through duplicates of their
// descriptors, which share the stream's place and flags with the process;
// and an unnamed temporary file: Linux's O_TMPFILE, or a name removed at
// once on a file system without it.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "runtime/files/os_streams.h"
#include "runtime/files/raw_codes.h"

namespace stl2wrl {
namespace {

// Duplicates never take a standard descriptor's number, so a stream the
// process lacks stays missing rather than becoming one of these.
constexpr int kFirstOwnDescriptor = 3;

// The kernel moves at most about 2 GiB per call; whole pieces of 1 GiB keep
// every short answer meaning the end of the file.
constexpr uint64_t kMaxPiece = uint64_t{1} << 30;

// errno of a failed transfer, to the raw class and the cause a host tells.
// Anything not listed is a fault of no known cause.
struct TransferFailure {
  int error;
  int32_t code;
  FailureCause cause;
};

constexpr TransferFailure kTransferFailures[] = {
    {EACCES, raw::kDenied, FailureCause::unknown},
    {EPERM, raw::kDenied, FailureCause::unknown},
    {EISDIR, raw::kDenied, FailureCause::folder},
    {EROFS, raw::kDenied, FailureCause::read_only},
    {EPIPE, raw::kFault, FailureCause::no_reader},
    {ENOSPC, raw::kFault, FailureCause::no_space},
    {EDQUOT, raw::kFault, FailureCause::no_space},  // a quota: full for this user
    {EFBIG, raw::kFault, FailureCause::size_limit},
    {EIO, raw::kFault, FailureCause::device_fault},
    {ENOMEM, raw::kFault, FailureCause::no_memory},
    {EMFILE, raw::kFault, FailureCause::too_many_open_files},
    {ENFILE, raw::kFault, FailureCause::too_many_open_files},
};

TransferFailure failure_of(int error) {
  for (const TransferFailure& row : kTransferFailures) {
    if (row.error == error) return row;
  }
  return {error, raw::kFault, FailureCause::unknown};
}

// Whether a transfer that failed with `error` is made again: one a signal
// interrupted, and one on a stream that another program made non-blocking,
// once it is ready; flags the process shares with others are left alone.
bool try_again(int fd, short event, int error) {
  if (error == EINTR) return true;
  if (error != EAGAIN && error != EWOULDBLOCK) return false;
  struct pollfd ready {fd, event, 0};
  return ::poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

std::optional<FileIdentity> identity_of(const struct stat& st) {
  return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// One descriptor this file owns: a stream's duplicate, whose transfers move
// at the stream's own place, or a temporary file, read and written at
// positions.
class DescriptorFile final : public OsFile {
 public:
  DescriptorFile(int fd, bool positioned, std::optional<FileIdentity> identity)
      : fd_(fd), positioned_(positioned), identity_(identity) {}
  ~DescriptorFile() override { ::close(fd_); }  // the descriptor is gone whatever it answers
  DescriptorFile(const DescriptorFile&) = delete;
  DescriptorFile& operator=(const DescriptorFile&) = delete;

  bool can_seek() const override { return positioned_; }
  // A stream has no size of its own to tell: what is left of it is unknown.
  int64_t size() override {
    struct stat st;
    if (!positioned_) return raw::kRefused;
    return ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : failure_of(errno).code;
  }
  TransferResult read_at(int64_t offset, char* destination, uint64_t count) override;
  TransferResult write_at(int64_t offset, const char* source, uint64_t count) override;
  std::optional<FileIdentity> identity() const override { return identity_; }

 private:
  const int fd_;
  const bool positioned_;
  const std::optional<FileIdentity> identity_;
};

TransferResult DescriptorFile::read_at(int64_t offset, char* destination, uint64_t count) {
  TransferResult result;
  while (result.count < count) {
    const std::size_t piece = std::min(count - result.count, kMaxPiece);
    char* into = destination + result.count;
    const ssize_t n = positioned_ ? ::pread(fd_, into, piece, offset + int64_t(result.count))
                                  : ::read(fd_, into, piece);
    const int error = errno;
    if (n < 0 && try_again(fd_, POLLIN, error)) continue;
    if (n < 0) {
      const TransferFailure failure = failure_of(error);
      result.code = failure.code;
      result.cause = failure.cause;
      break;
    }
    if (n == 0) break;  // the end of the file, or of the stream
    result.count += uint64_t(n);
  }
  return result;
}

TransferResult DescriptorFile::write_at(int64_t offset, const char* source, uint64_t count) {
  TransferResult result;
  while (result.count < count) {
    const std::size_t piece = std::min(count - result.count, kMaxPiece);
    const char* from = source + result.count;
    const ssize_t n = positioned_ ? ::pwrite(fd_, from, piece, offset + int64_t(result.count))
                                  : ::write(fd_, from, piece);
    const int error = errno;
    if (n < 0 && try_again(fd_, POLLOUT, error)) continue;
    if (n <= 0) {
      // Linux answers a full disk with a short count first, then the error.
      const TransferFailure failure = failure_of(error);
      result.code = n == 0 || result.count > 0 ? raw::kShortWrite : failure.code;
      if (n < 0) result.cause = failure.cause;
      break;
    }
    result.count += uint64_t(n);
  }
  return result;
}

OpenResult adopt(int fd, bool positioned) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const TransferFailure failure = failure_of(errno);
    ::close(fd);
    return {failure.code, nullptr, failure.cause};
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return {raw::kDenied, nullptr, FailureCause::folder};
  }
  std::unique_ptr<OsFile> file(new (std::nothrow) DescriptorFile(fd, positioned, identity_of(st)));
  if (!file) {
    ::close(fd);
    return {raw::kFault, nullptr, FailureCause::no_memory};
  }
  return {raw::kOk, std::move(file)};
}

int descriptor_of(StandardStream stream) {
  return stream == StandardStream::input ? STDIN_FILENO : STDOUT_FILENO;
}

// The folder the system's temporary files go to: $TMPDIR, else /tmp.
std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// A file system without O_TMPFILE refuses it with one of these.
bool lacks_unnamed_files(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// The named way: made with a name nobody else can have, which is then
// removed before anything is written.
int named_then_removed(const std::string& folder) {
  std::string name = folder + "/stl2wrl-input-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

// A stream the process lacks (a closed descriptor) is a device not there.
OpenResult open_standard_stream(StandardStream stream) {
  const int fd = ::fcntl(descriptor_of(stream), F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
  if (fd < 0) {
    if (errno == EBADF) return {raw::kNotReady, nullptr};
    const TransferFailure failure = failure_of(errno);
    return {failure.code, nullptr, failure.cause};
  }
  return adopt(fd, false);
}

NameTarget reach_standard_stream(StandardStream stream) {
  NameTarget target;
  struct stat st;
  if (::fstat(descriptor_of(stream), &st) != 0) return target;
  target.kind = S_ISREG(st.st_mode)   ? FileKind::regular
                : S_ISDIR(st.st_mode) ? FileKind::folder
                                      : FileKind::other;
  target.identity = identity_of(st);
  return target;
}

// O_EXCL: the file can never be given a name later; only its owner may
// read it, as a named one made in its place.
OpenResult open_unnamed_temporary() {
  const std::string folder = temporary_folder();
  int fd = ::open(folder.c_str(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && lacks_unnamed_files(errno)) fd = named_then_removed(folder);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {raw::kPathNotFound, nullptr};
    const TransferFailure failure = failure_of(errno);
    return {failure.code, nullptr, failure.cause};
  }
  return adopt(fd, true);
}

}  // namespace stl2wrl
