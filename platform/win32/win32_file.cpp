#include "platform/win32/win32_file.h"

#include "platform/win32/windows_api.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/win32/win32_text.h"
#include "runtime/files/opening_order.h"
#include "runtime/files/raw_codes.h"

namespace stl2wrl {
namespace {

// GetLastError to raw class, for opens and for transfers. Anything not
// listed is "file not found" when opening (ERROR_FILE_NOT_FOUND included)
// and a read or write fault when transferring.
struct ErrorClass {
  DWORD error;
  int32_t open_class;
  int32_t transfer_class;
};

constexpr ErrorClass kErrorTable[] = {
    {ERROR_PATH_NOT_FOUND, raw::kPathNotFound, raw::kFault},
    {ERROR_TOO_MANY_OPEN_FILES, raw::kFault, raw::kFault},
    {ERROR_WRITE_FAULT, raw::kFault, raw::kFault},
    {ERROR_READ_FAULT, raw::kFault, raw::kFault},
    {ERROR_ACCESS_DENIED, raw::kDenied, raw::kDenied},
    {ERROR_WRITE_PROTECT, raw::kDenied, raw::kFault},
    {ERROR_SHARING_VIOLATION, raw::kDenied, raw::kFault},
    {ERROR_LOCK_VIOLATION, raw::kDenied, raw::kDenied},  // another opening's byte-range lock
    {ERROR_INVALID_DRIVE, raw::kNotReady, raw::kFault},
    {ERROR_NOT_READY, raw::kNotReady, raw::kFault},
};

const ErrorClass* find_error(DWORD error) {
  for (const ErrorClass& row : kErrorTable) {
    if (row.error == error) return &row;
  }
  return nullptr;
}

int32_t open_failure_class(DWORD error) {
  const ErrorClass* row = find_error(error);
  return row ? row->open_class : raw::kNotFound;
}

int32_t transfer_failure_class(DWORD error) {
  const ErrorClass* row = find_error(error);
  return row ? row->transfer_class : raw::kFault;
}

// The cause a host may tell in words, of the answers that have one.
FailureCause cause_of(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FailureCause::no_space;
    case ERROR_FILENAME_EXCED_RANGE:
      return FailureCause::name_too_long;
    case ERROR_TOO_MANY_OPEN_FILES:
      return FailureCause::too_many_open_files;
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
      return FailureCause::no_reader;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
      return FailureCause::device_fault;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return FailureCause::no_memory;
    default:
      return FailureCause::unknown;
  }
}

// ReadFile's answers that mean the end of the file: past the end at an
// explicit offset, and a pipe whose writer has gone.
bool is_end_of_file(DWORD error) {
  return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE;
}

// The most one ReadFile or WriteFile call moves: its count is a DWORD.
constexpr uint64_t kMaxPiece = MAXDWORD;

// Closes the handle that reach looks through.
class HandleGuard {
 public:
  explicit HandleGuard(HANDLE handle) : handle_(handle) {}
  ~HandleGuard() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);  // its answer helps nobody
  }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;

  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Transfers at an explicit offset: the OVERLAPPED fields carry the 64-bit
// position on a handle opened for synchronous use, so no file pointer is
// kept between calls.
OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = DWORD(offset & MAXDWORD);
  where.OffsetHigh = DWORD(offset >> 32);
  return where;
}

struct OpenCall {
  DWORD access;
  DWORD share;
  DWORD disposition;
};

// The denials take their kind of sharing away; nothing else is shared
// (deleting or renaming an open file stays refused).
OpenCall open_call(const OpenRequest& request) {
  OpenCall call{0, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING};
  // An opening that asks for neither reads, as it does on the other systems.
  if (request.read || !request.write) call.access |= GENERIC_READ;
  if (request.write) call.access |= GENERIC_WRITE;
  if (request.deny_read) call.share &= ~DWORD(FILE_SHARE_READ);
  if (request.deny_write) call.share &= ~DWORD(FILE_SHARE_WRITE);
  if (request.create) call.disposition = OPEN_ALWAYS;
  return call;
}

HANDLE create_file(const std::wstring& path, const OpenCall& call) {
  return ::CreateFileW(path.c_str(), call.access, call.share, nullptr, call.disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Which file `handle` reaches: the volume's serial number and the file's
// index on it. None when the system cannot tell.
std::optional<FileIdentity> identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// One open handle. Closing it also ends its share mode's hold on the file.
// flush and forget_read_ahead keep their defaults: WriteFile hands its bytes
// to the system's cache, which every other opening reads, so nothing is held
// back here.
class Win32File final : public OpeningFile {
 public:
  explicit Win32File(std::wstring path) : path_(std::move(path)) {}
  ~Win32File() override { close(); }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  OpenStep open(const OpenRequest& request) override;
  OpenStep look(OpenedFile& opened) override;
  // The share mode went with the open call: nothing is left to settle.
  OpenStep settle(const OpenRequest&) override { return {}; }
  bool known_empty() override;
  OpenStep cut() override;

  bool can_seek() const override { return disk_file_; }
  // Learnt while opening, so asking costs no system call.
  std::optional<FileIdentity> identity() const override { return identity_; }
  int64_t size() override;
  TransferResult read_at(int64_t offset, char* destination, uint64_t count) override;
  TransferResult write_at(int64_t offset, const char* source, uint64_t count) override;

 private:
  void close() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);  // its answer helps nobody
    handle_ = INVALID_HANDLE_VALUE;
  }

  const std::wstring path_;  // as the system is given it
  OpenCall call_{};
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  // Devices and pipes have no positions, no identity and nothing to cut.
  bool disk_file_ = false;
  std::optional<FileIdentity> identity_;
};

// A handle that cannot tell its size (a pipe, a console) refuses, as a
// position it cannot move to does.
int64_t Win32File::size() {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle_, &size)) return raw::kRefused;
  return size.QuadPart;
}

TransferResult Win32File::read_at(int64_t offset, char* destination, uint64_t count) {
  TransferResult result;
  while (result.count < count) {
    const DWORD piece = DWORD(std::min(count - result.count, kMaxPiece));
    OVERLAPPED where = at_offset(uint64_t(offset) + result.count);
    DWORD moved = 0;
    if (!::ReadFile(handle_, destination + result.count, piece, &moved,
                    disk_file_ ? &where : nullptr)) {
      const DWORD error = ::GetLastError();
      if (!is_end_of_file(error)) result.code = transfer_failure_class(error);
      break;
    }
    if (moved == 0) break;  // the end of the file
    result.count += moved;
  }
  return result;
}

TransferResult Win32File::write_at(int64_t offset, const char* source, uint64_t count) {
  TransferResult result;
  while (result.count < count) {
    const DWORD piece = DWORD(std::min(count - result.count, kMaxPiece));
    OVERLAPPED where = at_offset(uint64_t(offset) + result.count);
    DWORD moved = 0;
    if (!::WriteFile(handle_, source + result.count, piece, &moved, disk_file_ ? &where : nullptr)) {
      const DWORD error = ::GetLastError();
      result.code = transfer_failure_class(error);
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

// Folders are refused by CreateFileW itself (access denied).
OpenStep Win32File::open(const OpenRequest& request) {
  call_ = open_call(request);
  handle_ = create_file(path_, call_);
  if (handle_ != INVALID_HANDLE_VALUE) return {};
  const DWORD error = ::GetLastError();
  return {open_failure_class(error), cause_of(error)};
}

OpenStep Win32File::look(OpenedFile& opened) {
  disk_file_ = ::GetFileType(handle_) == FILE_TYPE_DISK;
  identity_ = disk_file_ ? identity_of(handle_) : std::nullopt;
  opened.kind = disk_file_ ? FileKind::regular : FileKind::other;
  opened.identity = identity_;
  return {};
}

// A size that cannot be told is not known to be 0, so the file is cut.
bool Win32File::known_empty() {
  LARGE_INTEGER size;
  return ::GetFileSizeEx(handle_, &size) && size.QuadPart == 0;
}

// A second open with TRUNCATE_EXISTING, made only once the share mode has
// let the first one in. Windows wants write access for TRUNCATE_EXISTING and
// refuses it to an opening that only reads; wine 8 cuts the file all the same.
OpenStep Win32File::cut() {
  close();
  OpenCall call = call_;
  call.disposition = TRUNCATE_EXISTING;
  handle_ = create_file(path_, call);
  if (handle_ == INVALID_HANDLE_VALUE) return {open_failure_class(::GetLastError())};
  identity_ = identity_of(handle_);
  return {};
}

// Where `path` leads, as one text for every spelling Windows takes as the
// same name: the full path, in upper case, in UTF-8. `given` itself when the
// system cannot make it whole.
std::string place_of(const std::wstring& path, std::string_view given) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD length = ::GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = ::GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return std::string(given);
  full.resize(length);
  ::CharUpperBuffW(full.data(), length);
  return win32::utf8_text(full);
}

}  // namespace

// Windows finds names in any letter case itself, and a name that is made is
// made as written whatever `use` says.
NameTarget Win32FileSystem::reach(std::string_view name, NameUse) {
  const std::string_view given = name.substr(0, name.find('\0'));
  NameTarget target;
  if (given.empty()) return target;
  const std::wstring path = win32::wide_file_name(given);
  target.place = place_of(path, given);
  // No access asked for: a file nobody may read, or one another process
  // holds without sharing, still answers. Backup semantics open folders too.
  HandleGuard handle(::CreateFileW(path.c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) return target;
  BY_HANDLE_FILE_INFORMATION info;
  // Consoles, pipes and devices ("NUL") have no identity of their own.
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(handle.get(), &info)) {
    target.kind = FileKind::other;
    return target;
  }
  target.kind =
      info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::folder : FileKind::regular;
  target.identity = identity_of(handle.get());
  return target;
}

// Windows sees the name in the wide form of wide_file_name; it finds names
// in any letter case itself.
OpenResult Win32FileSystem::open(std::string_view name, const OpenRequest& request) {
  return open_in_order(name, request, [](std::string_view written) {
    return std::unique_ptr<OpeningFile>(new (std::nothrow)
                                            Win32File(win32::wide_file_name(written)));
  });
}

}  // namespace stl2wrl
