/*
 * Draws one status line on a terminal from a thread of its own, while other threads write text to
 * that terminal through the same object. The drawing thread waits out the quiet start, then
 * redraws until finish sets the flag and signals it. One mutex covers the flag, the width shown
 * and the output, so a redraw never lands inside a text written in one call. Each write erases the
 * line first, and a later timed redraw brings it back.
 */
#include "hosts/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "hosts/host_os.h"

namespace stl2wrl {
namespace {

// Short work shows nothing; longer work is redrawn often enough to look alive.
constexpr auto kQuietStart = std::chrono::milliseconds(500);
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
constexpr int kSecondsPerMinute = 60;

// 1234567 as "1,234,567".
std::string grouped(int64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits still to come are a multiple of three: in 1234567, before i =
    // 1 (six left) and i = 4 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string duration_text(double seconds) {
  // Rounded before the split, so 59.6 gives "1 min 0 s" and not "60 s"; a negative time counts as
  // 0.
  const int64_t whole = std::llround(std::max(seconds, 0.0));
  if (whole < kSecondsPerMinute) return std::to_string(whole) + " s";
  return std::to_string(whole / kSecondsPerMinute) + " min " +
         std::to_string(whole % kSecondsPerMinute) + " s";
}

}  // namespace

ProgressLine::ProgressLine(const WorkProgress& progress, std::FILE* terminal)
    : progress_(progress), terminal_(terminal) {}

ProgressLine::~ProgressLine() {
  // The flag must be set before the join, or the drawing thread would loop on and the join never
  // return.
  finish();
  if (drawer_.joinable()) drawer_.join();
}

void ProgressLine::start() {
  // Set before the thread that reads it exists, so it needs no lock.
  started_ = Clock::now();
  drawer_ = std::thread([this] { draw_until_finished(); });
}

void ProgressLine::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (finished_) return;
  erase();
  finished_ = true;
  finished_signal_.notify_all();
}

void ProgressLine::write(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  erase();
  put(text);
  if (!text.empty()) at_line_start_ = text.back() == '\n';
}

std::string ProgressLine::text_for(double share_done, double facets_per_second,
                                   double seconds_left) {
  return fitted_text(share_done, facets_per_second, seconds_left, 0);
}

std::string ProgressLine::fitted_text(double share_done, double facets_per_second,
                                      double seconds_left, int columns) {
  const int percent = int(std::floor(std::clamp(share_done, 0.0, 1.0) * 100));
  const std::string share = std::to_string(percent) + "%";
  const std::string rate = grouped(std::llround(facets_per_second)) + " facets/s";
  const std::string left = duration_text(seconds_left) + " left";
  const std::string gap = "  ";
  const std::size_t most = columns > 0 ? std::size_t(columns - 1) : std::string::npos;
  // "42%  1,234,567 facets/s  3 s left" has 33 characters and so needs 34 columns; from 14 to 33
  // columns the rate is dropped, and below 14 the share stands alone.
  for (const std::string& text : {share + gap + rate + gap + left, share + gap + left})
    if (text.size() <= most) return text;
  return share.substr(0, most);
}

void ProgressLine::draw_until_finished() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Waiting releases the mutex, so write and finish get through between redraws.
  if (finished_signal_.wait_until(lock, started_ + kQuietStart, [this] { return finished_; }))
    return;
  for (;;) {
    draw(Clock::now() - started_);
    if (finished_signal_.wait_for(lock, kRedrawEvery, [this] { return finished_; })) return;
  }
}

void ProgressLine::draw(Clock::duration elapsed) {
  const int64_t total = progress_.total.load(std::memory_order_relaxed);
  const int64_t done = progress_.done.load(std::memory_order_relaxed);
  // Nothing done would mean a division by zero below, and a carriage return after half a line of
  // other text would overwrite that text.
  if (total <= 0 || done <= 0 || !at_line_start_) return;
  const double share = std::min(1.0, double(done) / double(total));
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double facets = double(progress_.facets.load(std::memory_order_relaxed));
  const std::size_t most = widest();
  // A quarter done after 10 s leaves 10 * 0.75 / 0.25 = 30 s. widest() has already left out the
  // last column and fitted_text takes one off again, hence most + 1.
  const std::string text = fitted_text(share, facets * share / seconds,
                                       seconds * (1 - share) / share, int(most + 1));
  // Spaces over what a longer line before left behind, as far as the
  // terminal, narrowed since, holds them on one line.
  const std::size_t width = std::max(text.size(), std::min(shown_, most));
  put("\r" + text + std::string(width - text.size(), ' '));
  shown_ = width;
}

void ProgressLine::erase() {
  if (shown_ == 0) return;
  std::string blank(std::min(shown_, widest()) + 2, ' ');  // a carriage return at each end
  // The first return goes back to the start of the line to blank it; the last leaves the cursor
  // there for whatever is written next.
  blank.front() = blank.back() = '\r';
  put(blank);
  shown_ = 0;
}

std::size_t ProgressLine::widest() const {
  const int columns = os::terminal_columns(terminal_);
  // Unknown: as wide as any line can be.
  if (columns <= 0) return std::numeric_limits<int>::max() - 1;
  return std::size_t(columns - 1);
}

void ProgressLine::put(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), terminal_);
  // The line ends in no newline, so a buffered stream could hold it back.
  std::fflush(terminal_);
}

ProgressLineBuffer::int_type ProgressLineBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char one = traits_type::to_char_type(c);
  line_.write({&one, 1});
  return c;
}

std::streamsize ProgressLineBuffer::xsputn(const char* text, std::streamsize count) {
  // The whole text goes under one lock; sent character by character, it could have a redraw after
  // any newline inside it.
  line_.write({text, std::size_t(count)});
  return count;
}

}  // namespace stl2wrl
