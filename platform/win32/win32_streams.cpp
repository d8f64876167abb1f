// The standard streams as files on Windows, through duplicates of their
// handles: ReadFile and WriteFile move the bytes as they are, without the C
// runtime's text mode (no "\r" added, no Ctrl+Z taken for the end). And a
// temporary file that the system deletes once it is closed, however the
// process ends.

#include "platform/win32/windows_api.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "runtime/files/os_streams.h"
#include "runtime/files/raw_codes.h"

namespace stl2wrl {
namespace {

// The most one ReadFile or WriteFile call moves: its count is a DWORD.
constexpr uint64_t kMaxPiece = MAXDWORD;

// Names another process of this program took first are passed over; this
// many at most, as another program could take every one.
constexpr int kMostNameTries = 100;

// GetLastError of a failed transfer, to the raw class and the cause a host
// tells. Anything not listed is a fault of no known cause.
struct TransferFailure {
  DWORD error;
  int32_t code;
  FailureCause cause;
};

constexpr TransferFailure kTransferFailures[] = {
    {ERROR_ACCESS_DENIED, raw::kDenied, FailureCause::unknown},
    {ERROR_LOCK_VIOLATION, raw::kDenied, FailureCause::unknown},
    {ERROR_DISK_FULL, raw::kFault, FailureCause::no_space},
    {ERROR_HANDLE_DISK_FULL, raw::kFault, FailureCause::no_space},
    {ERROR_NO_DATA, raw::kFault, FailureCause::no_reader},  // the pipe's reader has closed it
    {ERROR_BROKEN_PIPE, raw::kFault, FailureCause::no_reader},
    {ERROR_WRITE_FAULT, raw::kFault, FailureCause::device_fault},
    {ERROR_READ_FAULT, raw::kFault, FailureCause::device_fault},
    {ERROR_NOT_ENOUGH_MEMORY, raw::kFault, FailureCause::no_memory},
    {ERROR_OUTOFMEMORY, raw::kFault, FailureCause::no_memory},
    {ERROR_TOO_MANY_OPEN_FILES, raw::kFault, FailureCause::too_many_open_files},
};

TransferFailure failure_of(DWORD error) {
  for (const TransferFailure& row : kTransferFailures) {
    if (row.error == error) return row;
  }
  return {error, raw::kFault, FailureCause::unknown};
}

// ReadFile's answers that mean the end: past the end at an explicit offset,
// and a pipe whose writer has gone.
bool is_end(DWORD error) {
  return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE;
}

OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = DWORD(offset & MAXDWORD);
  where.OffsetHigh = DWORD(offset >> 32);
  return where;
}

// Which file `handle` reaches, as the named files tell it: the volume's
// serial number and the file's index on it. Consoles, pipes and devices
// have none of their own.
std::optional<FileIdentity> identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info)) {
    return std::nullopt;
  }
  return FileIdentity{info.dwVolumeSerialNumber,
                      (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// One handle this file owns: a stream's duplicate, whose transfers move at
// the stream's own place, or a temporary file, read and written at offsets.
class HandleFile final : public OsFile {
 public:
  HandleFile(HANDLE handle, bool positioned)
      : handle_(handle), positioned_(positioned), identity_(identity_of(handle)) {}
  ~HandleFile() override { ::CloseHandle(handle_); }  // its answer helps nobody
  HandleFile(const HandleFile&) = delete;
  HandleFile& operator=(const HandleFile&) = delete;

  bool can_seek() const override { return positioned_; }
  // A stream has no size of its own to tell: what is left of it is unknown.
  int64_t size() override {
    LARGE_INTEGER size;
    if (!positioned_ || !::GetFileSizeEx(handle_, &size)) return raw::kRefused;
    return size.QuadPart;
  }
  TransferResult read_at(int64_t offset, char* destination, uint64_t count) override;
  TransferResult write_at(int64_t offset, const char* source, uint64_t count) override;
  std::optional<FileIdentity> identity() const override { return identity_; }

 private:
  const HANDLE handle_;
  const bool positioned_;
  const std::optional<FileIdentity> identity_;
};

TransferResult HandleFile::read_at(int64_t offset, char* destination, uint64_t count) {
  TransferResult result;
  while (result.count < count) {
    const DWORD piece = DWORD(std::min(count - result.count, kMaxPiece));
    OVERLAPPED where = at_offset(uint64_t(offset) + result.count);
    DWORD moved = 0;
    if (!::ReadFile(handle_, destination + result.count, piece, &moved,
                    positioned_ ? &where : nullptr)) {
      const DWORD error = ::GetLastError();
      if (!is_end(error)) {
        const TransferFailure failure = failure_of(error);
        result.code = failure.code;
        result.cause = failure.cause;
      }
      break;
    }
    if (moved == 0) break;  // the end of the file, or of the stream
    result.count += moved;
  }
  return result;
}

TransferResult HandleFile::write_at(int64_t offset, const char* source, uint64_t count) {
  TransferResult result;
  while (result.count < count) {
    const DWORD piece = DWORD(std::min(count - result.count, kMaxPiece));
    OVERLAPPED where = at_offset(uint64_t(offset) + result.count);
    DWORD moved = 0;
    if (!::WriteFile(handle_, source + result.count, piece, &moved,
                     positioned_ ? &where : nullptr)) {
      const TransferFailure failure = failure_of(::GetLastError());
      result.code = failure.code;
      result.cause = failure.cause;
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

OpenResult adopt(HANDLE handle, bool positioned) {
  std::unique_ptr<OsFile> file(new (std::nothrow) HandleFile(handle, positioned));
  if (!file) {
    ::CloseHandle(handle);
    return {raw::kFault, nullptr, FailureCause::no_memory};
  }
  return {raw::kOk, std::move(file)};
}

OpenResult open_failure(DWORD error) {
  if (error == ERROR_PATH_NOT_FOUND) return {raw::kPathNotFound, nullptr};
  const TransferFailure failure = failure_of(error);
  return {failure.code, nullptr, failure.cause};
}

// The process's own handle of the stream; none when it was started without.
HANDLE stream_handle(StandardStream stream) {
  const HANDLE handle =
      ::GetStdHandle(stream == StandardStream::input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
  return handle == nullptr ? INVALID_HANDLE_VALUE : handle;
}

}  // namespace

// A stream the process lacks is a device not there.
OpenResult open_standard_stream(StandardStream stream) {
  const HANDLE own = stream_handle(stream);
  if (own == INVALID_HANDLE_VALUE) return {raw::kNotReady, nullptr};
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return open_failure(::GetLastError());
  }
  return adopt(copy, false);
}

NameTarget reach_standard_stream(StandardStream stream) {
  NameTarget target;
  const HANDLE own = stream_handle(stream);
  if (own == INVALID_HANDLE_VALUE) return target;
  BY_HANDLE_FILE_INFORMATION info;
  target.identity = identity_of(own);
  if (!target.identity || !::GetFileInformationByHandle(own, &info)) {
    target.kind = FileKind::other;
    return target;
  }
  target.kind =
      info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::folder : FileKind::regular;
  return target;
}

// Named after this process and a count, made only where no file is; shared
// with nobody, and deleted by the system at its last close.
OpenResult open_unnamed_temporary() {
  static std::atomic<uint32_t> made{0};
  std::wstring folder(MAX_PATH + 1, L'\0');
  const DWORD length = ::GetTempPathW(DWORD(folder.size()), folder.data());
  if (length == 0 || length >= folder.size()) return {raw::kPathNotFound, nullptr};
  folder.resize(length);  // ends with a backslash
  for (int tries = 0; tries < kMostNameTries; ++tries) {
    const std::wstring name = folder + L"stl2wrl-" + std::to_wstring(::GetCurrentProcessId()) +
                              L"-" + std::to_wstring(made++) + L".tmp";
    const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                        nullptr);
    if (handle != INVALID_HANDLE_VALUE) return adopt(handle, true);
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS) return open_failure(error);
  }
  return {raw::kFault, nullptr};
}

}  // namespace stl2wrl
