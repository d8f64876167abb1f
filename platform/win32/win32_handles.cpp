#include "platform/win32/win32_handles.h"

#include <algorithm>

#include "platform/win32/win32_errors.h"
#include "runtime/files/raw_codes.h"

namespace stl2wrl::win32 {
namespace {

// The most one ReadFile or WriteFile call moves: its count is a DWORD.
constexpr uint64_t kMaxPiece = MAXDWORD;

// ReadFile's answers that mean the end: past the end at an explicit offset,
// and a pipe whose writer has gone.
bool is_end(DWORD error) {
  return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE;
}

// Transfers at an explicit offset: the OVERLAPPED fields carry the 64-bit
// position on a handle opened for synchronous use, so no file pointer is
// kept between calls.
OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = DWORD(offset & MAXDWORD);
  where.OffsetHigh = DWORD(offset >> 32);
  return where;
}

}  // namespace

TransferResult read_handle(HANDLE handle, bool positioned, int64_t offset, char* destination,
                           uint64_t count) {
  TransferResult result;
  while (result.count < count) {
    const DWORD piece = DWORD(std::min(count - result.count, kMaxPiece));
    OVERLAPPED where = at_offset(uint64_t(offset) + result.count);
    DWORD moved = 0;
    if (!::ReadFile(handle, destination + result.count, piece, &moved,
                    positioned ? &where : nullptr)) {
      const DWORD error = ::GetLastError();
      if (!is_end(error)) {
        result.code = transfer_class(error);
        result.cause = cause_of(error);
      }
      break;
    }
    if (moved == 0) break;  // the end of the file, or of the stream
    result.count += moved;
  }
  return result;
}

TransferResult write_handle(HANDLE handle, bool positioned, int64_t offset, const char* source,
                            uint64_t count) {
  TransferResult result;
  while (result.count < count) {
    const DWORD piece = DWORD(std::min(count - result.count, kMaxPiece));
    OVERLAPPED where = at_offset(uint64_t(offset) + result.count);
    DWORD moved = 0;
    if (!::WriteFile(handle, source + result.count, piece, &moved,
                     positioned ? &where : nullptr)) {
      const DWORD error = ::GetLastError();
      result.code = transfer_class(error);
      result.cause = cause_of(error);
      break;
    }
    result.count += moved;
    if (moved < piece) {
      result.code = raw::kShortWrite;
      break;
    }
  }
  return result;
}

std::optional<FileIdentity> identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

void describe(HANDLE handle, NameTarget& target) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info)) {
    target.kind = FileKind::other;
    return;
  }
  target.kind =
      info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::folder : FileKind::regular;
  target.identity = identity_of(handle);
}

}  // namespace stl2wrl::win32
