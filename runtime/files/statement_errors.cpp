/*
 * Two switches turn raw codes into error numbers, since kNotReady, for one, maps differently for
 * openings and transfers.
 */
#include "runtime/files/statement_errors.h"

#include "runtime/files/raw_codes.h"

namespace stl2wrl {

ErrorNumber open_error(int32_t code) {
  switch (code) {
    case raw::kPathNotFound:
      return kPathNotFound;
    case raw::kDenied:
      return kPermissionDenied;
    case raw::kNotReady:
      return kDeviceUnavailable;
    case raw::kBadDeviceName:
      return kBadFileName;
    case raw::kAlreadyOpen:
      return kFileAlreadyOpen;
    // Besides kNotFound this takes kFault, which raw_open also returns when no slot is free.
    default:
      return kFileNotFound;
  }
}

ErrorNumber transfer_error(int32_t code) {
  switch (code) {
    case raw::kNotOpen:
      return kInvalidHandle;
    case raw::kRefused:
      return kBadFileMode;
    case raw::kNegative:
      return kIllegalFunctionCall;
    case raw::kDenied:
      return kPermissionDenied;
    // kShortWrite and kFault land here; kOk and kShortRead would too, so callers must sort those
    // out first.
    default:
      return kPathFileAccessError;
  }
}

}  // namespace stl2wrl
