// The standard streams as files on POSIX, through duplicates of their
// descriptors, which share the stream's place and flags with the process;
// and an unnamed temporary file: Linux's O_TMPFILE, or a name removed at
// once on a file system without it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_errors.h"
#include "platform/posix/posix_transfers.h"
#include "runtime/files/os_streams.h"
#include "runtime/files/raw_codes.h"

namespace stl2wrl {
namespace {

// Duplicates never take a standard descriptor's number, so a stream the
// process lacks stays missing rather than becoming one of these.
constexpr int kFirstOwnDescriptor = 3;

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
    return ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : posix::transfer_class(errno);
  }
  TransferResult read_at(int64_t offset, char* destination, uint64_t count) override;
  TransferResult write_at(int64_t offset, const char* source, uint64_t count) override;
  std::optional<FileIdentity> identity() const override { return identity_; }

 private:
  // A stream another program made non-blocking is waited for, never changed.
  posix::Descriptor transfers() const {
    return {kernel_calls(), fd_, positioned_, posix::WhenNotReady::wait};
  }

  const int fd_;
  const bool positioned_;
  const std::optional<FileIdentity> identity_;
};

TransferResult DescriptorFile::read_at(int64_t offset, char* destination, uint64_t count) {
  return posix::read_descriptor(transfers(), offset, destination, count);
}

TransferResult DescriptorFile::write_at(int64_t offset, const char* source, uint64_t count) {
  return posix::write_descriptor(transfers(), offset, source, count);
}

// The failure of a call that made no descriptor.
OpenResult failure(int error) {
  return {posix::transfer_class(error), nullptr, posix::cause_of(error)};
}

OpenResult adopt(int fd, bool positioned) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return failure(error);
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
    return failure(errno);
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
    return failure(errno);
  }
  return adopt(fd, true);
}

}  // namespace stl2wrl
