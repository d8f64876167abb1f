#pragma once
// What every Windows file does with its handle, named file or stream: the
// transfer loop (pieces of a DWORD, at explicit offsets or at the handle's
// own place, the end, failures through win32_errors.h), and which file a
// handle reaches.

#include "platform/win32/windows_api.h"

#include <cstdint>
#include <optional>

#include "runtime/files/os_file.h"

namespace stl2wrl::win32 {

TransferResult read_handle(HANDLE handle, bool positioned, int64_t offset, char* destination,
                           uint64_t count);
TransferResult write_handle(HANDLE handle, bool positioned, int64_t offset, const char* source,
                            uint64_t count);

// The volume's serial number and the file's index on it; none when the
// system cannot tell.
std::optional<FileIdentity> identity_of(HANDLE handle);

// The kind and identity of what `handle` reaches. Consoles, pipes and
// devices ("NUL") are other things, with no identity of their own.
void describe(HANDLE handle, NameTarget& target);

}  // namespace stl2wrl::win32
