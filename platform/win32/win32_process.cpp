// Process services on Windows that the frame uses: console stop events in
// place of signals, integer faults, the immediate exit, the local clock.
//
// The frame knows stops by signal numbers and ends a stopped process with
// 128 + the number, as the batch host and shells do. A console event is
// handed on as the number of the signal that means the same on POSIX:
//   Ctrl+C                      2 (SIGINT)    status 130
//   Ctrl+Break                 21 (SIGBREAK)  status 149
//   console closed              1 (SIGHUP)    status 129
//   logoff, system shutdown    15 (SIGTERM)   status 143

#include "platform/win32/windows_api.h"

#include <atomic>
#include <ctime>
#include <optional>

#include "runtime/frame/os_process.h"

namespace stl2wrl::os {
namespace {

constexpr int kInterruptNumber = 2;   // SIGINT
constexpr int kBreakNumber = 21;      // SIGBREAK of the Windows C runtime
constexpr int kHangUpNumber = 1;      // SIGHUP
constexpr int kTerminateNumber = 15;  // SIGTERM
constexpr int kArithmeticFaultNumber = 8;  // SIGFPE, what the frame's handler is given
// Ahead of any handler added before: a division by zero is the frame's.
constexpr ULONG kFirstHandler = 1;

std::atomic<void (*)(int)> g_stop_handler{nullptr};
std::atomic<bool> g_console_watch_added{false};  // once: the system keeps a list
std::atomic<void (*)(int)> g_fault_handler{nullptr};
std::atomic<bool> g_fault_watch_added{false};

// The signal number a console event stands for; 0 for one the frame leaves alone.
int stop_number(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return kInterruptNumber;
    case CTRL_BREAK_EVENT:
      return kBreakNumber;
    case CTRL_CLOSE_EVENT:
      return kHangUpNumber;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return kTerminateNumber;
    default:
      return 0;
  }
}

// Runs on a thread the system makes for the event. After Ctrl+C or
// Ctrl+Break the process carries on and ends itself in order. After a close,
// logoff or shutdown the system ends the process once this returns, so it
// waits here: the orderly end leaves the process from another thread, and
// should it take too long the system's own time limit ends it.
BOOL WINAPI on_console_event(DWORD event) {
  const int number = stop_number(event);
  void (*handler)(int) = g_stop_handler.load();
  if (number == 0 || handler == nullptr) return FALSE;
  handler(number);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  Sleep(INFINITE);
  return TRUE;
}

// Runs on the faulting thread before any frame-based handler. The frame's
// handler ends the process; should it return, the fault goes on to the
// system, which ends the process as it would have without one.
LONG CALLBACK on_exception(EXCEPTION_POINTERS* exception) {
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  if (code != EXCEPTION_INT_DIVIDE_BY_ZERO && code != EXCEPTION_INT_OVERFLOW)
    return EXCEPTION_CONTINUE_SEARCH;
  if (void (*handler)(int) = g_fault_handler.load()) handler(kArithmeticFaultNumber);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void on_arithmetic_fault(void (*handler)(int)) {
  g_fault_handler.store(handler);
  if (!g_fault_watch_added.exchange(true)) AddVectoredExceptionHandler(kFirstHandler, on_exception);
}

void on_stop_signals(void (*handler)(int)) {
  g_stop_handler.store(handler);
  if (handler != nullptr) {
    if (!g_console_watch_added.exchange(true)) SetConsoleCtrlHandler(on_console_event, TRUE);
  } else if (g_console_watch_added.exchange(false)) {
    SetConsoleCtrlHandler(on_console_event, FALSE);  // the system's own ending again
  }
}

// Windows has neither: a write to a pipe without a reader already fails
// with an error, and there is no file-size limit that sends a signal.
void ignore_write_signals() {}

// TerminateProcess, like _exit on POSIX, flushes no C stdio buffer (the
// callers flush first) and runs no exit handler; unlike ExitProcess it tells
// no library of the end, so a lock another thread holds cannot hold it up.
void leave_process(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) Sleep(INFINITE);  // the termination is under way
}

std::optional<LocalTime> local_time(std::time_t moment) {
  std::tm local{};
  if (localtime_s(&local, &moment) != 0) return std::nullopt;
  return LocalTime{local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace stl2wrl::os
