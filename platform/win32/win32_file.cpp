#include "platform/win32/win32_file.h"

#include "platform/win32/windows_api.h"

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/win32/win32_errors.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_text.h"
#include "runtime/files/opening_order.h"
#include "runtime/files/raw_codes.h"

namespace stl2wrl {
namespace {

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
  return win32::read_handle(handle_, disk_file_, offset, destination, count);
}

TransferResult Win32File::write_at(int64_t offset, const char* source, uint64_t count) {
  return win32::write_handle(handle_, disk_file_, offset, source, count);
}

// Folders are refused by CreateFileW itself (access denied).
OpenStep Win32File::open(const OpenRequest& request) {
  call_ = open_call(request);
  handle_ = create_file(path_, call_);
  if (handle_ != INVALID_HANDLE_VALUE) return {};
  const DWORD error = ::GetLastError();
  return {win32::open_class(error), win32::cause_of(error)};
}

OpenStep Win32File::look(OpenedFile& opened) {
  disk_file_ = ::GetFileType(handle_) == FILE_TYPE_DISK;
  identity_ = disk_file_ ? win32::identity_of(handle_) : std::nullopt;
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
  if (handle_ == INVALID_HANDLE_VALUE) return {win32::open_class(::GetLastError())};
  identity_ = win32::identity_of(handle_);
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
  win32::describe(handle.get(), target);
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
