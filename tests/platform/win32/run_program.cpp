#include "tests/platform/run_program.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace stl2wrl::testing {
namespace {

// `argument` quoted so that the C runtime of the program started reads it
// back whole: backslashes double only where a quote follows them.
std::string quoted(const std::string& argument) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + '"';
}

// A file made afresh that the program started inherits; `fallback` when
// `name` is empty.
class Output {
 public:
  Output(const std::string& name, DWORD fallback) {
    if (name.empty()) {
      handle_ = GetStdHandle(fallback);
      return;
    }
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    handle_ = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  std::string command = quoted(program);
  for (const std::string& a : arguments) command += ' ' + quoted(a);
  const Output out(place.standard_output, STD_OUTPUT_HANDLE);
  const Output err(place.standard_error, STD_ERROR_HANDLE);
  if (!out.ok() || !err.ok()) return -1;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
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
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != '\r' || i + 1 == bytes.size() || bytes[i + 1] != '\n') text += bytes[i];
  return text;
}

}  // namespace stl2wrl::testing
