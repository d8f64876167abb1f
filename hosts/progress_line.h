#pragma once
// A line on a terminal that shows how far a long conversion has come: the
// share done, facets per second and the time left. It appears once the work
// has run for half a second, is redrawn a few times a second, and is erased
// before anything else is written to the terminal and when the work ends.
// It never reaches the terminal's last column, so it never wraps.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

#include "runtime/values/work_progress.h"

namespace stl2wrl {

class ProgressLine {
 public:
  // `terminal` must outlive the line.
  ProgressLine(const WorkProgress& progress, std::FILE* terminal);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Starts the clock and the thread that draws.
  void start();
  // Erases the line and draws no more. Any thread, any number of times.
  void finish();
  // Writes `text` to the terminal with the line out of its way; the line
  // comes back after a whole line of text, never in the middle of one.
  void write(std::string_view text);

  // The line's text: "42%  1,234,567 facets/s  3 s left".
  static std::string text_for(double share_done, double facets_per_second, double seconds_left);
  // The same in at most `columns` - 1 columns (no limit when `columns` is 0):
  // the rate goes first, then the time left, and then the share is cut.
  static std::string fitted_text(double share_done, double facets_per_second,
                                 double seconds_left, int columns);

 private:
  using Clock = std::chrono::steady_clock;

  void draw_until_finished();
  void draw(Clock::duration elapsed);  // with mutex_ held
  void erase();                        // with mutex_ held
  void put(std::string_view text);     // with mutex_ held
  std::size_t widest() const;          // what the terminal takes on one line now

  const WorkProgress& progress_;
  std::FILE* terminal_;
  Clock::time_point started_;
  std::mutex mutex_;
  std::condition_variable finished_signal_;
  bool finished_ = false;
  bool at_line_start_ = true;  // of other text written through the line
  std::size_t shown_ = 0;      // characters of the line on the terminal now
  std::thread drawer_;
};

// A stream buffer that writes through a progress line, so that reports
// written to a std::ostream never collide with it.
class ProgressLineBuffer final : public std::streambuf {
 public:
  explicit ProgressLineBuffer(ProgressLine& line) : line_(line) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  ProgressLine& line_;
};

}  // namespace stl2wrl
