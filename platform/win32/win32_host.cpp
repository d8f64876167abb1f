// What only the hosts ask of Windows beyond children: the program's folder,
// facts about files, the console and the processors.

#include "platform/win32/windows_api.h"

#include <direct.h>
#include <io.h>

#include <bit>
#include <cstdint>
#include <string>

#include "hosts/host_os.h"
#include "platform/win32/win32_names.h"

namespace stl2wrl::os {
namespace {

// Room for the longest name the system gives a module.
constexpr DWORD kModuleNameBytes = 65'536;

std::string module_file_name() {
  std::string name(kModuleNameBytes, '\0');
  const DWORD length = ::GetModuleFileNameA(nullptr, name.data(), kModuleNameBytes);
  if (length == 0 || length >= kModuleNameBytes) return {};  // failed, or cut short
  name.resize(length);
  return name;
}

// Closes a handle when it goes.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (valid()) ::CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

FileKind kind_of(HANDLE file, const BY_HANDLE_FILE_INFORMATION& information) {
  if (::GetFileType(file) != FILE_TYPE_DISK) return FileKind::other;
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::folder;
  return FileKind::regular;
}

std::uint64_t joined(DWORD high, DWORD low) { return (std::uint64_t(high) << 32) | low; }

}  // namespace

// Files open as handles here, never as the C runtime's descriptors 0 to 2,
// so a missing standard stream cannot be taken by one.
void open_missing_standard_streams() {}

std::string program_folder() {
  const std::string own = module_file_name();
  return own.empty() ? std::string() : win32::folder_part(own);
}

// _chdir rather than SetCurrentDirectoryA: the C runtime then also notes the
// drive's current directory, which drive-relative names ("D:file") and
// children started from here go by.
bool change_directory(const std::string& folder) { return ::_chdir(folder.c_str()) == 0; }

std::string own_program() { return module_file_name(); }

FileFacts file_facts(const std::string& path) {
  // No access asked for: facts only, and a file another process holds opened
  // without sharing still answers. Backup semantics open folders too.
  const OwnedHandle file(::CreateFileA(path.c_str(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return {};
  BY_HANDLE_FILE_INFORMATION information{};
  // Consoles, pipes and devices ("NUL") have no identity of their own.
  if (!::GetFileInformationByHandle(file.get(), &information)) return {FileKind::other, 0, 0};
  return {kind_of(file.get(), information), information.dwVolumeSerialNumber,
          joined(information.nFileIndexHigh, information.nFileIndexLow)};
}

bool standard_error_is_terminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int terminal_columns(std::FILE* terminal) {
  const int descriptor = terminal == nullptr ? -1 : ::_fileno(terminal);
  if (descriptor < 0) return 0;  // a stream with no descriptor behind it
  const HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  CONSOLE_SCREEN_BUFFER_INFO information{};
  if (console == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(console, &information))
    return 0;
  // The visible window, not the buffer, which is often far wider.
  return information.srWindow.Right - information.srWindow.Left + 1;
}

int processor_count() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  // The mask covers one processor group; a process spread over several (or
  // a failed call) counts all processors the system has active.
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0)
    return std::popcount(process_mask);
  const DWORD active = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return active > 0 ? static_cast<int>(active) : 1;
}

}  // namespace stl2wrl::os
