#include "platform/posix/posix_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/posix/posix_errors.h"
#include "platform/posix/posix_names.h"
#include "platform/posix/posix_transfers.h"
#include "runtime/files/opening_order.h"
#include "runtime/files/raw_codes.h"

namespace stl2wrl {
namespace {

static_assert(sizeof(off_t) == 8, "positions and sizes are 64-bit");

// A call that a signal interrupted is made again, as a transfer is. Not a
// close: Linux has let the descriptor go whatever close answers.
template <typename Call>
auto restarted(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// The folder that holds `path`'s last component.
std::string parent_of(const std::string& path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  const std::size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int32_t open_failure_class(int error, const std::string& path) {
  if (error == ENOENT) return is_folder(parent_of(path)) ? raw::kNotFound : raw::kPathNotFound;
  return posix::open_class(error);
}

// Share rules through open-file-description locks, which conflict between
// descriptions in one process as well as across processes. Four regions near
// the top of the offset range, far from any data, say who reads, who writes,
// who denies reading and who denies writing. An opening first marks the
// regions that describe it, then looks for other openings' marks that
// conflict with it; because both sides mark before they look, of two openings
// racing each other at least one sees the other.
enum Region : int { kReaders, kWriters, kDenyingRead, kDenyingWrite };

// Byte 0 of a region takes the shared marks of every opening that can read.
// A write-only descriptor cannot hold a shared lock, so it takes an exclusive
// lock on a byte of its own among the others; this many bytes allow that
// many write-only openings of one file at once.
constexpr off_t kRegionBytes = off_t{1} << 16;
constexpr off_t kShareBase = std::numeric_limits<off_t>::max() - 4 * kRegionBytes + 1;

off_t region_start(Region region) {
  return kShareBase + region * kRegionBytes;
}

int set_lock(PosixCalls& calls, int fd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return restarted([&] { return calls.lock(fd, F_OFD_SETLK, &lock); }) == 0 ? 0 : errno;
}

bool is_conflict(int error) {
  return error == EAGAIN || error == EACCES;
}

// What holds a byte that a mark could not take.
enum class Holder { nobody, an_opening, another_program };

// Openings mark with open-file-description locks, and only a write-only one
// locks a byte exclusively: a single byte past its region's first. Any other
// lock over `at` was taken on the file by a program of its own. A lock gone
// by the time it is looked for held nothing; a look that fails counts as a
// refusal, since something did refuse the mark.
Holder holder_of(PosixCalls& calls, int fd, off_t at, bool write_only_mark) {
  struct flock probe {};
  probe.l_type = F_WRLCK;  // meets every lock there but this opening's
  probe.l_whence = SEEK_SET;
  probe.l_start = at;
  probe.l_len = 1;
  if (restarted([&] { return calls.lock(fd, F_OFD_GETLK, &probe); }) != 0) {
    return Holder::another_program;
  }
  if (probe.l_type == F_UNLCK) return Holder::nobody;
  const bool a_mark = write_only_mark && probe.l_pid == -1 && probe.l_type == F_WRLCK &&
                      probe.l_start == at && probe.l_len == 1;
  return a_mark ? Holder::an_opening : Holder::another_program;
}

enum class Mark { made, refused, region_full, no_locks };

// Marks that let go between the refusal and the look are tried again, a
// few times: openings come and go, but not for ever.
constexpr int kMostRetries = 3;

// Readers share a region's first byte; a write-only opening takes the
// first byte of the others that no other opening holds. `no_locks`: the
// file system has no such locks.
Mark mark_region(PosixCalls& calls, int fd, bool can_read, Region region) {
  const off_t end = can_read ? 1 : kRegionBytes;
  int retries = 0;
  for (off_t byte = can_read ? 0 : 1; byte < end;) {
    const off_t at = region_start(region) + byte;
    const int error = set_lock(calls, fd, can_read ? F_RDLCK : F_WRLCK, at, 1);
    if (error == 0) return Mark::made;
    if (!is_conflict(error)) return Mark::no_locks;
    switch (holder_of(calls, fd, at, !can_read)) {
      case Holder::another_program:
        return Mark::refused;
      case Holder::an_opening:
        ++byte;
        break;
      case Holder::nobody:
        if (++retries > kMostRetries) return Mark::refused;
        break;
    }
  }
  return Mark::region_full;
}

// Every mark is an open-file-description lock on one byte of its region;
// a lock of another shape there is another program's, reaching up from its
// data, and the check of other programs' locks judges it.
bool is_mark(const struct flock& lock, Region region) {
  return lock.l_pid == -1 && lock.l_len == 1 && lock.l_start >= region_start(region) &&
         lock.l_start < region_start(region) + kRegionBytes;
}

// 0 with `marked` telling whether another opening marks `region`, else errno.
int others_mark(PosixCalls& calls, int fd, Region region, bool& marked) {
  struct flock probe {};
  probe.l_type = F_WRLCK;  // conflicts with every lock that is not ours
  probe.l_whence = SEEK_SET;
  probe.l_start = region_start(region);
  probe.l_len = kRegionBytes;
  if (restarted([&] { return calls.lock(fd, F_OFD_GETLK, &probe); }) != 0) return errno;
  marked = probe.l_type != F_UNLCK && is_mark(probe, region);
  return 0;
}

// Whether another program holds a lock that this opening must honour: for
// writing any lock at all, for reading only an exclusive one, as either
// kind of lock means it. Record locks (fcntl, lockf) are looked for on every
// byte below the share marks, so that a lock on a few bytes counts as much
// as one on the whole file; flock locks live apart from them and are
// tried, then let go at once: an opening of ours never keeps one, so only
// another program's can refuse the try. A file system without one kind of
// lock has none of that kind to honour.
bool locked_by_another(PosixCalls& calls, int fd, bool for_writing) {
  struct flock probe {};
  probe.l_type = for_writing ? F_WRLCK : F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = kShareBase;
  if (restarted([&] { return calls.lock(fd, F_OFD_GETLK, &probe); }) == 0 &&
      probe.l_type != F_UNLCK) {
    return true;
  }
  const int operation = (for_writing ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (restarted([&] { return calls.whole_file_lock(fd, operation); }) != 0) {
    return errno == EWOULDBLOCK;
  }
  calls.whole_file_lock(fd, LOCK_UN);
  return false;
}

// 0, or -7 for a sharing conflict or a lock another program holds on the
// file, or -9 when too many openings write to it. A file system without
// these locks gives no sharing rules rather than no file.
int32_t claim_share(PosixCalls& calls, int fd, bool can_read, const OpenRequest& request) {
  if (locked_by_another(calls, fd, request.write)) return raw::kDenied;
  struct Rule {
    bool applies;
    Region mine;
    Region conflicting;
  };
  const Rule rules[] = {{request.read, kReaders, kDenyingRead},
                        {request.write, kWriters, kDenyingWrite},
                        {request.deny_read, kDenyingRead, kReaders},
                        {request.deny_write, kDenyingWrite, kWriters}};
  for (const Rule& rule : rules) {
    if (!rule.applies) continue;
    switch (mark_region(calls, fd, can_read, rule.mine)) {
      case Mark::made:
        break;
      case Mark::refused:
        return raw::kDenied;
      case Mark::region_full:
        return raw::kFault;
      case Mark::no_locks:
        set_lock(calls, fd, F_UNLCK, kShareBase, 0);  // to the end: every region
        return 0;
    }
  }
  for (const Rule& rule : rules) {
    bool marked = false;
    if (!rule.applies) continue;
    if (others_mark(calls, fd, rule.conflicting, marked) != 0) return 0;
    if (marked) return raw::kDenied;
  }
  return 0;
}

// One open descriptor. Closing it also drops this opening's share marks.
class PosixFile final : public OpeningFile {
 public:
  PosixFile(PosixCalls& calls, std::string path) : calls_(calls), path_(std::move(path)) {}
  ~PosixFile() override {
    if (fd_ >= 0) calls_.close(fd_);  // the descriptor is gone whatever it answers
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  OpenStep open(const OpenRequest& request) override;
  OpenStep look(OpenedFile& opened) override;
  OpenStep settle(const OpenRequest& request) override;
  bool known_empty() override { return opened_size_ == 0; }
  OpenStep cut() override;

  bool can_seek() const override { return seekable_; }
  // Learnt while opening, so asking costs no system call.
  std::optional<FileIdentity> identity() const override { return identity_; }
  int64_t size() override;
  TransferResult read_at(int64_t offset, char* destination, uint64_t count) override;
  TransferResult write_at(int64_t offset, const char* source, uint64_t count) override;

 private:
  posix::Descriptor transfers() const {
    return {calls_, fd_, seekable_, posix::WhenNotReady::fail};
  }

  PosixCalls& calls_;
  const std::string path_;  // as the system is given it
  int fd_ = -1;
  bool regular_ = false;
  bool seekable_ = false;
  off_t opened_size_ = 0;
  FileIdentity identity_;
};

int64_t PosixFile::size() {
  struct stat st;
  if (fd_ < 0) return raw::kNotOpen;
  if (restarted([&] { return calls_.fstat(fd_, &st); }) != 0) return posix::transfer_class(errno);
  return st.st_size;
}

// A named file is never made non-blocking once settled, so EAGAIN is the
// table's refusal.
TransferResult PosixFile::read_at(int64_t offset, char* destination, uint64_t count) {
  return posix::read_descriptor(transfers(), offset, destination, count);
}

TransferResult PosixFile::write_at(int64_t offset, const char* source, uint64_t count) {
  return posix::write_descriptor(transfers(), offset, source, count);
}

// A FIFO opened only to be written waits for its reader, as the program
// waits for a person at its prompts; a stop signal ends that wait with the
// process, as it ends any statement held up in the system. Everything else
// opens at once: a FIFO to be read must not wait for a writer.
int open_or_wait_for_reader(PosixCalls& calls, const std::string& path, int flags) {
  const int fd = restarted([&] { return calls.open(path.c_str(), flags, 0); });
  if (fd >= 0 || errno != ENXIO || (flags & O_ACCMODE) != O_WRONLY) return fd;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
    errno = ENXIO;
    return -1;
  }
  return restarted([&] { return calls.open(path.c_str(), flags & ~O_NONBLOCK, 0); });
}

// The descriptor of `path`, or -1 with errno set; made when it is missing
// and the request may create it.
int open_descriptor(PosixCalls& calls, const std::string& path, const OpenRequest& request) {
  const bool can_read = request.read || !request.write;
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // a FIFO without a writer must not hang
  flags |= !request.write ? O_RDONLY : can_read ? O_RDWR : O_WRONLY;
  const int fd = open_or_wait_for_reader(calls, path, flags);
  if (fd >= 0 || errno != ENOENT || !request.create) return fd;
  flags |= O_CREAT;
  return restarted([&] { return calls.open(path.c_str(), flags, 0666); });
}

OpenStep PosixFile::open(const OpenRequest& request) {
  fd_ = open_descriptor(calls_, path_, request);
  if (fd_ >= 0) return {};
  const int error = errno;
  return {open_failure_class(error, path_), posix::cause_of(error)};
}

OpenStep PosixFile::look(OpenedFile& opened) {
  struct stat st;
  if (restarted([&] { return calls_.fstat(fd_, &st); }) != 0) {
    return {open_failure_class(errno, path_)};
  }
  regular_ = S_ISREG(st.st_mode);
  opened_size_ = st.st_size;
  identity_ = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
  opened.kind = regular_ ? FileKind::regular : S_ISDIR(st.st_mode) ? FileKind::folder
                                                                    : FileKind::other;
  opened.identity = identity_;
  return {};
}

// Transfers that wait, once the open could not hang; then the share rules.
OpenStep PosixFile::settle(const OpenRequest& request) {
  if (::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
    return {open_failure_class(errno, path_)};
  }
  const bool can_read = request.read || !request.write;
  if (const int32_t shared = claim_share(calls_, fd_, can_read, request); shared != 0) {
    return {shared};
  }
  seekable_ = regular_ || ::lseek(fd_, 0, SEEK_CUR) >= 0;
  return {};
}

OpenStep PosixFile::cut() {
  if (restarted([&] { return calls_.ftruncate(fd_, 0); }) != 0) {
    return {open_failure_class(errno, path_)};
  }
  return {};
}

}  // namespace

// The system sees the name found by posix_names.h's rules.
OpenResult PosixFileSystem::open(std::string_view name, const OpenRequest& request) {
  return open_in_order(name, request, [&](std::string_view written) {
    return std::unique_ptr<OpeningFile>(
        new (std::nothrow) PosixFile(calls_, resolve_name(std::string(written), use_of(request))));
  });
}

NameTarget PosixFileSystem::reach(std::string_view name, NameUse use) {
  const std::string written(name.substr(0, name.find('\0')));
  NameTarget target;
  if (written.empty()) return target;
  target.place = resolve_name(written, use);
  struct stat st;
  if (::stat(target.place.c_str(), &st) != 0) return target;
  target.kind = S_ISREG(st.st_mode)   ? FileKind::regular
                : S_ISDIR(st.st_mode) ? FileKind::folder
                                      : FileKind::other;
  target.identity = FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return target;
}

}  // namespace stl2wrl
