// What only the hosts ask of Windows beyond children: the program's folder,
// the console and the processors.

#include "platform/win32/windows_api.h"

#include <direct.h>
#include <io.h>

#include <bit>
#include <cstdint>
#include <string>

#include "hosts/host_os.h"
#include "platform/win32/win32_names.h"
#include "platform/win32/win32_text.h"

namespace stl2wrl::os {
namespace {

// Room for the longest name the system gives a module.
constexpr DWORD kModuleNameCharacters = 65'536;

// In UTF-8: the "A" form would give '?' for every letter outside the ANSI
// code page, and so a folder that does not exist.
std::string module_file_name() {
  std::wstring name(kModuleNameCharacters, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), kModuleNameCharacters);
  if (length == 0 || length >= kModuleNameCharacters) return {};  // failed, or cut short
  name.resize(length);
  return win32::utf8_text(name);
}

}  // namespace

// Files open as handles here, never as the C runtime's descriptors 0 to 2,
// so a missing standard stream cannot be taken by one.
void open_missing_standard_streams() {}

std::string program_folder() {
  const std::string own = module_file_name();
  return own.empty() ? std::string() : win32::folder_part(own);
}

// _wchdir rather than SetCurrentDirectoryW: the C runtime then also notes the
// drive's current directory, which drive-relative names ("D:file") and
// children started from here go by.
bool change_directory(const std::string& folder) {
  return ::_wchdir(win32::wide_text(folder).c_str()) == 0;
}

std::string own_program() { return module_file_name(); }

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
