#include "pipeline/vrml_output.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "formats/vrml_lines.h"
#include "runtime/values/number_text.h"

namespace stl2wrl::pipeline {

static_assert(stl2wrl::kSingleTextCapacity + 1 <= 32 && stl2wrl::kInt16TextCapacity + 1 <= 32 &&
              stl2wrl::kInt64TextCapacity + 1 <= 32 && kExactTextCapacity + 1 <= 32 &&
              kExactTextCapacity >= stl2wrl::kSingleTextCapacity);

// The longest is 15: a sign, nine digits at most, the point and "e-38".
int format_exact(float value, char* out) {
  if (!std::isfinite(value)) return format_single(value, out);
  int start = 0;
  if (!std::signbit(value)) out[start++] = ' ';
  constexpr int kFirstDigit = 1;  // after the space or the minus
  // Without a precision, to_chars gives the shortest text that round-trips.
  const std::to_chars_result written = std::to_chars(out + start, out + kExactTextCapacity, value);
  int length = int(written.ptr - out);
  // ".5" as the program writes it, not "0.5": a byte less, and the same value.
  if (length > kFirstDigit + 1 && out[kFirstDigit] == '0' && out[kFirstDigit + 1] == '.') {
    std::memmove(out + kFirstDigit, out + kFirstDigit + 1, std::size_t(length - kFirstDigit - 1));
    --length;
  }
  return length;
}

VrmlOutput::VrmlOutput(OsFile& file, const std::atomic<int>* stop_signal, bool exact)
    : file_(file),
      stop_signal_(stop_signal),
      exact_(exact),
      buffer_(std::make_unique_for_overwrite<char[]>(kBufferBytes)),
      handed_over_(std::chrono::steady_clock::now()) {}

int32_t VrmlOutput::finish() {
  flush();
  if (failure_ == raw::kOk && !discarding_) {
    failure_ = file_.flush();
  }
  return failure_;
}

void VrmlOutput::put(const char* bytes, std::size_t count) {
  if (discarding_ || count == 0) return;
  const TransferResult result = file_.write_at(written_, bytes, count);
  written_ += int64_t(result.count);
  if (result.code != raw::kOk) {
    failure_ = result.code;
    failure_cause_ = result.cause;
    discarding_ = true;
  }
}

void VrmlOutput::flush() {
  put(buffer_.get(), used_);
  used_ = 0;
  handed_over_ = std::chrono::steady_clock::now();
}

// Everything before the stop reaches the file; nothing after it does.
void VrmlOutput::halt(int signal) {
  flush();
  if (failure_ == raw::kOk) failure_ = file_.flush();
  stopped_by_ = signal;
  discarding_ = true;
}

void VrmlOutput::make_room(std::size_t n) {
  if (kBufferBytes - used_ < n) flush();
}

void VrmlOutput::text(std::string_view s) {
  if (s.size() > kBufferBytes) {
    flush();
    put(s.data(), s.size());
    return;
  }
  make_room(s.size());
  std::memcpy(buffer_.get() + used_, s.data(), s.size());
  used_ += s.size();
}

bool VrmlOutput::halt_on_stop() {
  if (discarding_) return true;
  const int signal = stop_signal_ ? stop_signal_->load(std::memory_order_relaxed) : 0;
  if (signal != 0) halt(signal);
  return signal != 0;
}

void VrmlOutput::end_line() {
  text(vrml::kLineEnd);
  if (!halt_on_stop()) pace();
}

void VrmlOutput::look() {
  until_look_ = kCallsPerLook;
  if (halt_on_stop()) return;
  if (used_ != 0 && std::chrono::steady_clock::now() - handed_over_ >= kLongestHold) flush();
}

void VrmlOutput::line(std::string_view s) {
  text(s);
  end_line();
}

void VrmlOutput::number(float value) {
  make_room(kLongestItem);
  char* at = buffer_.get() + used_;
  used_ += std::size_t(exact_ ? format_exact(value, at) : format_single(value, at));
}

void VrmlOutput::single(float value) {
  number(value);
  buffer_[used_++] = ' ';
}

void VrmlOutput::int16(int16_t value) {
  make_room(kLongestItem);
  used_ += std::size_t(format_int16(value, buffer_.get() + used_));
  buffer_[used_++] = ' ';
}

void VrmlOutput::whole(int64_t value) {
  make_room(kLongestItem);
  used_ += std::size_t(format_int64(value, buffer_.get() + used_));
  buffer_[used_++] = ' ';
}

// Below ten million the program's single-precision text of a vertex number
// is exactly this integer text; above it, only this one is exact.
void IndexText::facet(int64_t a, int64_t b, int64_t c) {
  for (int64_t vertex : {a, b, c}) {
    out_.whole(vertex);
    end_entry();
  }
  out_.int16(int16_t(vrml::kFacetEnd));
  end_entry();
}

void IndexText::end_entry() {
  out_.text(",");
  if (++entries_ < vrml::kEntriesPerLine) return;
  out_.text(" ");
  out_.end_line();
  out_.text(" ");
  entries_ = 0;
}

}  // namespace stl2wrl::pipeline
