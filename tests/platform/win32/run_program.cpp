/*
 * Starts a program with its standard streams set, waits for it to end and returns its exit code.
 * The output files are opened here, before the start, and inherited by the program; the Output
 * objects close this process's handles on every way out.
 */
#include "tests/platform/run_program.h"

#include "platform/win32/win32_names.h"
#include "platform/win32/windows_api.h"

namespace stl2wrl::testing {
namespace {

// A file made afresh that the program started inherits; `fallback` when
// `name` is empty.
class Output {
 public:
  Output(const std::string& name, DWORD fallback) {
    if (name.empty()) {
      handle_ = GetStdHandle(fallback);
      return;
    }
    // TRUE makes the handle inheritable, which CreateProcessA's own inherit flag needs to pass it
    // on.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    handle_ = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a file opened here is owned. Closing the fallback would take away this process's own
    // stream.
    owned_ = handle_ != INVALID_HANDLE_VALUE;
  }
  ~Output() {
    if (owned_) CloseHandle(handle_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool owned_ = false;
};

}  // namespace

int run_program(const std::string& program, const std::vector<std::string>& arguments,
                const RunPlace& place) {
  // Not const, because CreateProcessA takes a command line it may write to.
  std::string command = win32::command_line(program, arguments);
  const Output out(place.standard_output, STD_OUTPUT_HANDLE);
  const Output err(place.standard_error, STD_ERROR_HANDLE);
  if (!out.ok() || !err.ok()) return -1;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // The flag above applies to all three streams, so input must be filled in even though it is not
  // redirected.
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out.handle();
  startup.hStdError = err.handle();
  PROCESS_INFORMATION process{};
  const char* folder = place.folder.empty() ? nullptr : place.folder.c_str();
  if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder,
                      &startup, &process))
    return -1;
  CloseHandle(process.hThread);
  DWORD status = 0;
  const bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return ended ? static_cast<int>(status) : -1;
}

std::string written_text(const std::string& bytes) {
  std::string text;
  // Drops a "\r" only directly before "\n": "a\r\r\n" becomes "a\r\n", and a "\r" at the very end
  // stays.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != '\r' || i + 1 == bytes.size() || bytes[i + 1] != '\n') text += bytes[i];
  return text;
}

}  // namespace stl2wrl::testing
