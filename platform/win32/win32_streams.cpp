// The standard streams as files on Windows, through duplicates of their
// handles: ReadFile and WriteFile move the bytes as they are, without the C
// runtime's text mode (no "\r" added, no Ctrl+Z taken for the end). And a
// temporary file that the system deletes once it is closed, however the
// process ends.

#include "platform/win32/windows_api.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/win32/win32_errors.h"
#include "platform/win32/win32_handles.h"
#include "runtime/files/os_streams.h"
#include "runtime/files/raw_codes.h"

namespace stl2wrl {
namespace {

// Names another process of this program took first are passed over; this
// many at most, as another program could take every one.
constexpr int kMostNameTries = 100;

// Which file `handle` reaches, as the named files tell it. Consoles, pipes
// and devices have none of their own.
std::optional<FileIdentity> stream_identity(HANDLE handle) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  return win32::identity_of(handle);
}

// One handle this file owns: a stream's duplicate, whose transfers move at
// the stream's own place, or a temporary file, read and written at offsets.
class HandleFile final : public OsFile {
 public:
  HandleFile(HANDLE handle, bool positioned)
      : handle_(handle), positioned_(positioned), identity_(stream_identity(handle)) {}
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
  return win32::read_handle(handle_, positioned_, offset, destination, count);
}

TransferResult HandleFile::write_at(int64_t offset, const char* source, uint64_t count) {
  return win32::write_handle(handle_, positioned_, offset, source, count);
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
  return {win32::transfer_class(error), nullptr, win32::cause_of(error)};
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
  win32::describe(own, target);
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
