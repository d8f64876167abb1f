#pragma once
// The output file, written through a fixed buffer, in the program's own
// text: numbers as its print statements write them, lines ending in CR LF.
// It only ever appends, so a pipe or a FIFO takes it as a file does.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "runtime/files/os_file.h"

namespace stl2wrl::pipeline {

// Room for the longest shortest-round-trip text of a float and its sign or space.
constexpr int kExactTextCapacity = 16;

// The shortest text that reads back (strtof, from_chars, a VRML reader) as
// the very same float; non-negative numbers start with a space and a
// fraction has no 0 before its point, as the program's do. Infinities and
// NaNs have no such text: they get the program's. Returns the length;
// nothing is terminated.
int format_exact(float value, char* out);

// Bytes wait in the buffer at most this long while the writer works, even
// when it writes nothing for a long time (welding a run of known vertices).
constexpr auto kLongestHold = std::chrono::milliseconds(100);

class VrmlOutput {
 public:
  // `stop_signal`, when given, is looked at after each whole line and at
  // each pace(): non-zero there halts the output with every whole line
  // handed to the file.
  // `exact`: numbers in format_exact's text instead of the program's.
  VrmlOutput(OsFile& file, const std::atomic<int>* stop_signal, bool exact = false);
  VrmlOutput(const VrmlOutput&) = delete;
  VrmlOutput& operator=(const VrmlOutput&) = delete;

  // Hands everything to the file: raw::kOk or the code of the first failure.
  int32_t finish();

  void text(std::string_view s);
  void line(std::string_view s);
  // The CR LF that ends a line.
  void end_line();
  // The number's text alone (a non-negative number starts with a space), in
  // the program's text or, when exact, format_exact's.
  void number(float value);
  // A number and the space a printed number is followed by.
  void single(float value);
  void int16(int16_t value);
  // A whole number as the program prints an integer, at any size, and its space.
  void whole(int64_t value);

  // Called by a loop that may write nothing for long, between facets (every
  // few dozen at most), where its last line is whole: every so many calls
  // the stop and the clock are looked at, and bytes held for kLongestHold
  // go to the file. Each end of a line counts as a call too.
  void pace() {
    if (--until_look_ == 0) look();
  }

  // True once a write failed or a stop signal came: nothing more reaches the file.
  bool halted() const { return discarding_; }
  int stopped_by() const { return stopped_by_; }
  int32_t failure() const { return failure_; }
  // What the system said of the first failure.
  FailureCause failure_cause() const { return failure_cause_; }

 private:
  static constexpr std::size_t kBufferBytes = 64 * 1024;
  static constexpr std::size_t kLongestItem = 32;  // a number and its space, with room
  // Calls of pace() or lines between looks at the clock and the stop: far
  // under a millisecond of the fastest loop's work, and a clock read is
  // lost among them.
  static constexpr int kCallsPerLook = 256;

  void make_room(std::size_t n);
  void flush();
  void put(const char* bytes, std::size_t count);
  void halt(int signal);
  // Halts on a stop signal; true once the output is halted, for any reason.
  bool halt_on_stop();
  // The stop and the clock: hands over what is held too long.
  void look();

  OsFile& file_;
  const std::atomic<int>* stop_signal_;
  const bool exact_;
  int64_t written_ = 0;  // where the next bytes go in a file that has positions
  bool discarding_ = false;
  int stopped_by_ = 0;
  int32_t failure_ = raw::kOk;
  FailureCause failure_cause_ = FailureCause::unknown;
  // On the heap: a thread's stack may be far smaller than the buffer.
  const std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int until_look_ = kCallsPerLook;
  std::chrono::steady_clock::time_point handed_over_;  // when the file last got the buffer
};

// The coordIndex entries: vertex numbers as whole numbers, -1 after each
// facet, and a line break after every eighth entry.
class IndexText {
 public:
  explicit IndexText(VrmlOutput& out) : out_(out) {}
  // One facet's three 0-based vertex numbers.
  void facet(int64_t a, int64_t b, int64_t c);

 private:
  void end_entry();

  VrmlOutput& out_;
  int entries_ = 0;
};

}  // namespace stl2wrl::pipeline
