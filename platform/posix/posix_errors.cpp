#include "platform/posix/posix_errors.h"

#include <cerrno>

#include "runtime/files/raw_codes.h"

namespace stl2wrl::posix {
namespace {

struct ErrnoClass {
  int error;
  int32_t open_class;
  int32_t transfer_class;
  FailureCause cause;
};

constexpr ErrnoClass kErrnoTable[] = {
    // A missing name; a named opening makes it -6 when a folder is missing.
    {ENOENT, raw::kNotFound, raw::kFault, FailureCause::unknown},
    // A folder of the name is a file.
    {ENOTDIR, raw::kPathNotFound, raw::kFault, FailureCause::unknown},
    {EACCES, raw::kDenied, raw::kDenied, FailureCause::unknown},
    {EPERM, raw::kDenied, raw::kDenied, FailureCause::unknown},
    {EROFS, raw::kDenied, raw::kDenied, FailureCause::read_only},
    // Windows refuses folders as files too.
    {EISDIR, raw::kDenied, raw::kDenied, FailureCause::folder},
    {ETXTBSY, raw::kDenied, raw::kDenied, FailureCause::unknown},  // a running program's image
    {EAGAIN, raw::kDenied, raw::kDenied, FailureCause::unknown},   // lock or lease conflict
    // A device or a FIFO without a partner.
    {ENXIO, raw::kNotReady, raw::kFault, FailureCause::unknown},
    {ENODEV, raw::kNotReady, raw::kFault, FailureCause::unknown},
    {EMFILE, raw::kFault, raw::kFault, FailureCause::too_many_open_files},
    {ENFILE, raw::kFault, raw::kFault, FailureCause::too_many_open_files},
    {EIO, raw::kFault, raw::kFault, FailureCause::device_fault},
    {ENOSPC, raw::kFault, raw::kFault, FailureCause::no_space},
    // A quota is a disk that is full for this user.
    {EDQUOT, raw::kFault, raw::kFault, FailureCause::no_space},
    {ENAMETOOLONG, raw::kNotFound, raw::kFault, FailureCause::name_too_long},
    {EFBIG, raw::kNotFound, raw::kFault, FailureCause::size_limit},
    {EPIPE, raw::kNotFound, raw::kFault, FailureCause::no_reader},
    {ENOMEM, raw::kNotFound, raw::kFault, FailureCause::no_memory},
};

const ErrnoClass* find_errno(int error) {
  for (const ErrnoClass& row : kErrnoTable) {
    if (row.error == error) return &row;
  }
  return nullptr;
}

}  // namespace

int32_t open_class(int error) {
  const ErrnoClass* row = find_errno(error);
  return row ? row->open_class : raw::kNotFound;
}

int32_t transfer_class(int error) {
  const ErrnoClass* row = find_errno(error);
  return row ? row->transfer_class : raw::kFault;
}

FailureCause cause_of(int error) {
  const ErrnoClass* row = find_errno(error);
  return row ? row->cause : FailureCause::unknown;
}

}  // namespace stl2wrl::posix
