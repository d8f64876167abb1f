#pragma once
// GetLastError translated once for every Windows file, named or not: the
// raw class of a failed open and of a failed transfer, and the cause a host
// may tell in words.

#include "platform/win32/windows_api.h"

#include <cstdint>

#include "runtime/files/os_file.h"

namespace stl2wrl::win32 {

// Anything not listed is "file not found" (ERROR_FILE_NOT_FOUND included).
int32_t open_class(DWORD error);
// Anything not listed is a read or write fault.
int32_t transfer_class(DWORD error);
FailureCause cause_of(DWORD error);

}  // namespace stl2wrl::win32
