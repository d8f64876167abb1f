#pragma once
// errno translated once for every POSIX file, named or not: the raw class
// of a failed open and of a failed transfer, and the cause a host may tell
// in words.

#include <cstdint>

#include "runtime/files/os_file.h"

namespace stl2wrl::posix {

// Anything not listed is "file not found"; a missing folder is the named
// opening's to tell apart.
int32_t open_class(int error);
// Anything not listed is a read or write fault.
int32_t transfer_class(int error);
FailureCause cause_of(int error);

}  // namespace stl2wrl::posix
