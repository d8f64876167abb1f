/*
 * Turns a Windows error code into the program's own result codes and a failure cause. One table
 * holds the codes that need special treatment, and three lookups each read a different column of
 * it through the same search. A code without a row still gets an answer, from the default each
 * lookup supplies.
 */
#include "platform/win32/win32_errors.h"

#include "runtime/files/raw_codes.h"

namespace stl2wrl::win32 {
namespace {

// The same error can mean different things by operation: ERROR_SHARING_VIOLATION gives kDenied for
// an open but kFault for a transfer.
struct ErrorClass {
  DWORD error;
  int32_t open_class;
  int32_t transfer_class;
  FailureCause cause;
};

// Rows with kNotFound and kFault repeat the defaults and are here only for their cause, as
// ERROR_DISK_FULL is for no_space.
constexpr ErrorClass kErrorTable[] = {
    {ERROR_PATH_NOT_FOUND, raw::kPathNotFound, raw::kFault, FailureCause::unknown},
    {ERROR_TOO_MANY_OPEN_FILES, raw::kFault, raw::kFault, FailureCause::too_many_open_files},
    {ERROR_WRITE_FAULT, raw::kFault, raw::kFault, FailureCause::device_fault},
    {ERROR_READ_FAULT, raw::kFault, raw::kFault, FailureCause::device_fault},
    {ERROR_ACCESS_DENIED, raw::kDenied, raw::kDenied, FailureCause::unknown},
    {ERROR_WRITE_PROTECT, raw::kDenied, raw::kFault, FailureCause::unknown},
    {ERROR_SHARING_VIOLATION, raw::kDenied, raw::kFault, FailureCause::unknown},
    // Another opening's byte-range lock.
    {ERROR_LOCK_VIOLATION, raw::kDenied, raw::kDenied, FailureCause::unknown},
    {ERROR_INVALID_DRIVE, raw::kNotReady, raw::kFault, FailureCause::unknown},
    {ERROR_NOT_READY, raw::kNotReady, raw::kFault, FailureCause::unknown},
    {ERROR_DISK_FULL, raw::kNotFound, raw::kFault, FailureCause::no_space},
    {ERROR_HANDLE_DISK_FULL, raw::kNotFound, raw::kFault, FailureCause::no_space},
    {ERROR_FILENAME_EXCED_RANGE, raw::kNotFound, raw::kFault, FailureCause::name_too_long},
    // A pipe whose reader has closed it.
    {ERROR_NO_DATA, raw::kNotFound, raw::kFault, FailureCause::no_reader},
    {ERROR_BROKEN_PIPE, raw::kNotFound, raw::kFault, FailureCause::no_reader},
    {ERROR_NOT_ENOUGH_MEMORY, raw::kNotFound, raw::kFault, FailureCause::no_memory},
    {ERROR_OUTOFMEMORY, raw::kNotFound, raw::kFault, FailureCause::no_memory},
};

// The first matching row wins, so a second row for the same code would never be reached. Null
// means no row, which each caller must check.
const ErrorClass* find_error(DWORD error) {
  for (const ErrorClass& row : kErrorTable) {
    if (row.error == error) return &row;
  }
  return nullptr;
}

}  // namespace

// ERROR_FILE_NOT_FOUND has no row and gets kNotFound from this default.
int32_t open_class(DWORD error) {
  const ErrorClass* row = find_error(error);
  return row ? row->open_class : raw::kNotFound;
}

int32_t transfer_class(DWORD error) {
  const ErrorClass* row = find_error(error);
  return row ? row->transfer_class : raw::kFault;
}

FailureCause cause_of(DWORD error) {
  const ErrorClass* row = find_error(error);
  return row ? row->cause : FailureCause::unknown;
}

}  // namespace stl2wrl::win32
