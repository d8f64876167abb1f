#include "runtime/frame/error_protocol.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "runtime/frame/os_process.h"
#include "runtime/values/error_numbers.h"

namespace stl2wrl {
namespace {

constexpr std::pair<uint32_t, std::string_view> kMessages[] = {
    {1, "NEXT without FOR"},
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {8, "Label not defined"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {12, "Illegal in direct mode"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {17, "Cannot continue"},
    {18, "Function not defined"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {26, "FOR without NEXT"},
    {27, "Out of paper"},
    {29, "WHILE without WEND"},
    {30, "WEND without WHILE"},
    {33, "Duplicate label"},
    {35, "Subprogram not defined"},
    {37, "Argument-count mismatch"},
    {38, "Array not defined"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {258, "Invalid handle"},
    {300, "Memory region out of range"},
    {301, "Invalid size"},
    {302, "Source memory region out of range"},
    {303, "Destination memory region out of range"},
    {304, "Source and destination memory regions out of range"},
    {305, "Source memory has been freed"},
    {306, "Destination memory has been freed"},
    {307, "Memory already freed"},
    {308, "Memory has been freed"},
    {309, "Memory not initialized"},
    {310, "Source memory not initialized"},
    {311, "Destination memory not initialized"},
    {312, "Source and destination memory not initialized"},
    {313, "Source and destination memory have been freed"},
};
static_assert(std::size(kMessages) == 68);

constexpr std::string_view kCriticalTitle = "Critical Error";
// The steps in which the program thread waits: during a pause, and once
// stopped, for the end and then for good.
constexpr int32_t kPauseStepMs = 10;
constexpr int32_t kStoppedStepMs = 16;

// A signal handler gets no context of its own, so the protocol it reports to
// is process-wide: the one runtime that installed the handler last.
std::atomic<ErrorProtocol*> g_fault_target{nullptr};

void on_arithmetic_fault(int signal_number) {
  if (ErrorProtocol* target = g_fault_target.load())
    target->arithmetic_fault_handler(signal_number);
}

}  // namespace

std::string_view error_message(uint32_t number) {
  for (const auto& [n, message] : kMessages)
    if (n == number) return message;
  return "Unprintable error";
}

std::optional<FatalError> fatal_error(int32_t number) {
  if (number == 257) return FatalError{"Out of memory", "Critical Error #1"};
  if (number >= 502 && number <= 518)
    return FatalError{"Out of memory", "Critical Error #" + std::to_string(number - 500)};
  std::string title(kCriticalTitle);
  switch (number) {
    case 11:
      return FatalError{"Division by zero", title};
    case 256:
      return FatalError{"Out of stack space", title};
    case 259:
      return FatalError{"Cannot find dynamic library file", title};
    case 260:
    case 261:
      return FatalError{"Sub/Function does not exist in dynamic library", title};
    case 262:
      return FatalError{"Function unavailable in FLOKE", title};
    case 263:
      return FatalError{"Paths/Filename illegal in FLOKE", title};
    case 270:
      return FatalError{"_GL command called outside of SUB _GL's scope", title};
    case 271:
      return FatalError{"END/SYSTEM called within SUB _GL's scope", title};
    default:
      return std::nullopt;
  }
}

bool is_critical_error(uint32_t number) {
  return number >= 300 && number <= 313;
}

std::string report_text(uint32_t number, uint32_t line) {
  std::string text = "Line:" + std::to_string(line) + "\n";
  text += error_message(number);
  if (!is_critical_error(number)) text += "\nContinue?";
  return text;
}

std::string report_title(uint32_t number) {
  return (is_critical_error(number) ? "Critical Error #" : "Unhandled Error #") +
         std::to_string(number);
}

ErrorProtocol::ErrorProtocol(SharedWords& words, MessageBoxBackend& boxes, ProcessEnder& ender)
    : ErrorSink(words.errors.pending_error), words_(words), boxes_(boxes), ender_(ender) {}

// Fatal numbers end the process even while another error is pending; for the
// rest only the first error of a statement is kept.
void ErrorProtocol::raise_error(int32_t number) {
  if (auto fatal = fatal_error(number))
    box_then_end(fatal->message, fatal->title, box::system_modal | box::ok,
                 EndReason::fatal_error);
  ErrorState& errors = words_.errors;
  if (errors.pending_error.load() != 0) return;
  if (number <= 0) number = kIllegalFunctionCall;
  errors.pending_error.store(static_cast<uint32_t>(number));
  words_.event_flag.store(1);
}

// event_flag is cleared before the other words are read, so a request that
// arrives during the check is either seen here or left for the next one.
// A pause waits for the user, so the files are handed over before it.
void ErrorProtocol::statement_check(uint32_t line) {
  ErrorState& errors = words_.errors;
  words_.event_flag.store(0);
  if (words_.flush_request.exchange(0) != 0 || words_.suspend_flag.load() != 0) flush_files();
  raise_flush_failure();
  const auto pause_over = [this] {
    return words_.suspend_flag.load() == 0 || words_.stop_flag.load() != 0;
  };
  while (words_.suspend_flag.load() != 0 || words_.stop_flag.load() != 0) {
    if (words_.stop_flag.load() != 0) stop_program_thread();
    wait_step(kPauseStepMs, pause_over);
  }
  if (errors.pending_error.load() != 0) {
    errors.error_line.store(line);
    report_error();
  }
  // No timer or key trap is ever enabled, so there are no user events to dispatch.
}

void ErrorProtocol::report_error() {
  ErrorState& errors = words_.errors;
  const uint32_t number = errors.pending_error.load();
  const std::string text = report_text(number, errors.error_line.load());
  const std::string title = report_title(number);
  if (is_critical_error(number))
    box_then_end(text, title, box::ok, EndReason::critical_error);
  flush_files();
  const int answer = boxes_.show(text, title, box::system_modal | box::yes_no);
  if (answer == box::id_no || answer == box::id_ok) {
    words_.end_requested.store(1);
    stop_program_thread();
  }
  errors.pending_error.store(0);
  if (flush_failure_ != 0) words_.event_flag.store(1);  // the next check raises it
}

void ErrorProtocol::flush_files() {
  if (!flush_) return;
  const std::optional<ErrorNumber> failure = flush_();
  if (!failure || flush_failure_ != 0) return;
  flush_failure_ = static_cast<uint32_t>(*failure);
  words_.event_flag.store(1);
}

// A failed hand-over becomes the error of the statement whose check found
// it, unless that statement already has one; then it waits for the next.
void ErrorProtocol::raise_flush_failure() {
  if (flush_failure_ == 0 || error_pending()) return;
  raise_error(static_cast<int32_t>(std::exchange(flush_failure_, 0)));
}

// Boxes may come from the display thread too, which must not touch files.
void ErrorProtocol::flush_on_program_thread() {
  if (std::this_thread::get_id() == program_thread_.load()) flush_files();
}

// Shows one box and ends the process; used by fatal and critical errors.
void ErrorProtocol::box_then_end(std::string_view text, std::string_view title, uint32_t flags,
                                 EndReason reason) {
  flush_on_program_thread();
  boxes_.show(text, title, flags);
  ender_.end_process_now(reason);
  std::abort();  // a host whose ender returns is broken
}

// Whatever stops the program thread, what it wrote reaches the files first;
// a failure found now has no statement left to be reported at.
void ErrorProtocol::stop_program_thread() {
  flush_files();
  words_.shutdown_handshake.fetch_or(1);
  if (stopped_notice_) stopped_notice_();
  const auto stopping = [this] { return words_.stop_flag.load() != 0; };
  while (!stopping()) wait_step(kStoppedStepMs, stopping);
  park();
}

void ErrorProtocol::park() {
  const auto released = [this] { return words_.release_parked.load(); };
  while (!released()) wait_step(kStoppedStepMs, released);
  throw ProgramThreadStopped{};
}

void ErrorProtocol::wait_step(int32_t milliseconds, const std::function<bool()>& over) {
  if (wait_) {
    wait_(milliseconds, over);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

int ErrorProtocol::show_message_box(std::string_view text, std::string_view title, uint32_t flags) {
  flush_on_program_thread();
  return boxes_.show(text, title, flags);
}

void ErrorProtocol::alert_text(std::string_view text) {
  flush_on_program_thread();
  boxes_.show(text, "Alert", box::ok);
}

void ErrorProtocol::alert_number(int32_t number) {
  std::array<char, 100> area{};
  std::snprintf(area.data(), area.size(), "%d", number);
  alert_text(area.data());
}

void ErrorProtocol::arithmetic_fault_handler(int /*signal_number*/) {
  raise_error(kDivisionByZero);
}

void install_arithmetic_fault_handler(ErrorProtocol& protocol) {
  g_fault_target.store(&protocol);
  os::on_arithmetic_fault(on_arithmetic_fault);
}

// The conversion asks for x87 arithmetic with the 64-bit significand. On
// x86-64 every float and double operation runs in SSE, which has no precision
// field, and long double already carries 64 significand bits; the results do
// not depend on the setting anyway (each value is exact or rounded once to
// single precision). So there is nothing to change here.
void apply_floating_point_setting() {}

}  // namespace stl2wrl
