// Other runs of this program as child processes on Windows: CreateProcessW
// with a quoted command line, a temporary file for each child's standard
// error, a job that ends them with this process, and a wait on their handles.
// The loop over them is the hosts' (hosts/child_runs.cpp).
// Names and the command line go to the system in UTF-16, so that every
// letter reaches the child.
//
// The stop reaches a child as CTRL_BREAK_EVENT. Each child starts in a
// process group of its own, so that the event reaches that child alone (a
// group's leader has the child's own id) and not this process; CTRL_C_EVENT
// cannot be sent to a group, so Break it is. A group of its own also starts
// the child with Ctrl+C turned off, so that a Ctrl+C typed at the console
// reaches this process, which passes the stop on in start order (a typed
// Ctrl+Break still reaches every process of the console at once). The event travels through the console the children share
// with this process: a child with no console in common (this process has
// none) does not hear it and is killed once the grace is over.

#include "platform/win32/windows_api.h"

#include <chrono>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hosts/host_os.h"
#include "platform/win32/win32_names.h"
#include "platform/win32/win32_text.h"
#include "runtime/values/signal_status.h"

namespace stl2wrl::os {
namespace {

// How a shell reports a process killed outright: as SIGKILL would end it.
constexpr int kKilledSignal = 9;
// What a child does once its parent is gone before it had a chance to look:
// it leaves as a termination request would have ended it.
constexpr int kOrphanSignal = 15;
constexpr DWORD kReadBlock = 4096;

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

struct Running {
  Handle process;
  DWORD id = 0;
  Handle standard_error;  // a temporary file: no pipe to fill up
};

// A job whose children end when its last handle closes: when this process
// ends, however it ends, the system closes the handle and so ends them.
Handle make_job() {
  Handle job(::CreateJobObjectA(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits))
    job.reset();
  return job;
}

// An unnamed file in the temporary folder that goes when its handle closes.
Handle temporary_file() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH + 1 || ::GetTempFileNameW(folder, L"s2w", 0, name) == 0)
    return nullptr;
  HANDLE file = ::CreateFileW(
      name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (!valid(file)) {
    ::DeleteFileW(name);
    return nullptr;
  }
  return Handle(file);
}

std::string whole_file(HANDLE file) {
  std::string text;
  if (::SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return text;
  char block[kReadBlock];
  DWORD n = 0;
  while (::ReadFile(file, block, sizeof block, &n, nullptr) && n > 0) text.append(block, n);
  return text;
}

// An inheritable copy of `handle` for one child, or nothing when it has none.
Handle inheritable_copy(HANDLE handle) {
  if (!valid(handle)) return nullptr;
  HANDLE copy = nullptr;
  const HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, handle, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return Handle(copy);
}

// What a child inherits: its standard handles, and nothing else of this
// process, not even the standard error of a child started beside it.
class Inheritance {
 public:
  explicit Inheritance(HANDLE standard_error)
      : input_(inheritable_copy(::GetStdHandle(STD_INPUT_HANDLE))),
        output_(inheritable_copy(::GetStdHandle(STD_OUTPUT_HANDLE))),
        error_(inheritable_copy(standard_error)) {
    for (const Handle* handle : {&input_, &output_, &error_})
      if (*handle) handles_.push_back(handle->get());
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (size == 0 || !::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    ready_ = error_ != nullptr &&
             ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         handles_.data(), handles_.size() * sizeof(HANDLE),
                                         nullptr, nullptr);
  }
  ~Inheritance() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  Inheritance(const Inheritance&) = delete;
  Inheritance& operator=(const Inheritance&) = delete;

  // False when the child's standard error cannot be handed on.
  bool ready() const { return ready_; }

  STARTUPINFOEXW startup() const {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input_.get();
    startup.StartupInfo.hStdOutput = output_.get();
    startup.StartupInfo.hStdError = error_.get();
    startup.lpAttributeList = list_;
    return startup;
  }

 private:
  Handle input_;
  Handle output_;
  Handle error_;
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ready_ = false;
};

// Makes the child suspended, puts it in `job` before it runs a single
// instruction, then lets it go; nothing when it could not be made.
std::optional<PROCESS_INFORMATION> spawn(const std::string& program,
                                         const std::vector<std::string>& arguments,
                                         HANDLE standard_error, HANDLE job) {
  const Inheritance inheritance(standard_error);
  if (!inheritance.ready()) return std::nullopt;
  STARTUPINFOEXW startup = inheritance.startup();
  const std::wstring program_name = win32::wide_text(program);
  std::wstring line =
      win32::wide_text(win32::command_line(program, arguments));  // may be written to
  PROCESS_INFORMATION child{};
  const DWORD flags = CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT;
  if (!::CreateProcessW(program_name.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, &startup.StartupInfo, &child))
    return std::nullopt;
  // Without the job (a system that refuses nested jobs) the child still runs;
  // it then outlives a parent that is killed.
  if (job != nullptr) ::AssignProcessToJobObject(job, child.hProcess);
  ::ResumeThread(child.hThread);
  ::CloseHandle(child.hThread);
  return child;
}

class Win32Children final : public ChildProcesses {
 public:
  // One wait covers every running child.
  std::size_t most_running() const override { return MAXIMUM_WAIT_OBJECTS; }

  std::optional<StartFailure> start(std::size_t index, const std::string& program,
                                    const std::vector<std::string>& arguments) override {
    Handle standard_error = temporary_file();
    if (!standard_error) return StartFailure{};
    const std::optional<PROCESS_INFORMATION> child =
        spawn(program, arguments, standard_error.get(), job_.get());
    if (!child) return StartFailure{};
    running_.emplace(index, Running{Handle(child->hProcess), child->dwProcessId,
                                    std::move(standard_error)});
    return std::nullopt;
  }

  void send_stop(std::size_t index, int) override {
    ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, running_.at(index).id);
  }

  void kill(std::size_t index) override {
    ::TerminateProcess(running_.at(index).process.get(), status_for_signal(kKilledSignal));
  }

  // The first child of the wait that has ended. A wait that fails would fail
  // again: the children are ended rather than waited for in a spin, and
  // given one at a time.
  Waited wait(std::chrono::milliseconds most) override {
    std::vector<HANDLE> processes;
    for (const auto& [index, child] : running_) processes.push_back(child.process.get());
    const DWORD woken = ::WaitForMultipleObjects(static_cast<DWORD>(processes.size()),
                                                 processes.data(), FALSE,
                                                 static_cast<DWORD>(most.count()));
    if (woken == WAIT_TIMEOUT) return {};
    if (woken < WAIT_OBJECT_0 + processes.size())
      return end_of(std::next(running_.begin(), woken - WAIT_OBJECT_0));
    if (running_.empty()) return {Waited::What::no_more, {}};
    for (const auto& [index, child] : running_)
      ::TerminateProcess(child.process.get(), status_for_signal(kKilledSignal));
    ::WaitForSingleObject(running_.begin()->second.process.get(), INFINITE);
    return end_of(running_.begin());
  }

 private:
  using RunningChildren = std::map<std::size_t, Running>;

  Waited end_of(RunningChildren::iterator ended) {
    const std::size_t index = ended->first;
    const Running child = std::move(ended->second);
    running_.erase(ended);
    DWORD code = kNoChildStatus;
    ::GetExitCodeProcess(child.process.get(), &code);
    return {Waited::What::ended,
            ChildExit{index, static_cast<int>(code), whole_file(child.standard_error.get())}};
  }

  const Handle job_ = make_job();
  // By index of the argument list: the order the children started in.
  RunningChildren running_;
};

}  // namespace

std::unique_ptr<ChildProcesses> child_processes() { return std::make_unique<Win32Children>(); }

std::uint64_t process_id() { return ::GetCurrentProcessId(); }

// The job run_children puts each child in ends the child with its parent,
// however the parent goes, so there is nothing to watch for here: the system
// kills the child outright, with no stop at a whole line. What is left is a
// parent already gone when this child looks (one started by another
// program, outside such a job): it leaves at once.
void end_with_parent(std::uint64_t parent) {
  const Handle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(parent)));
  if (!process || ::WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT)
    ::TerminateProcess(::GetCurrentProcess(), status_for_signal(kOrphanSignal));
}

}  // namespace stl2wrl::os
