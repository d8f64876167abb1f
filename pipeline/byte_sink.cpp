#include "pipeline/byte_sink.h"

namespace stl2wrl::pipeline {

bool FileDrain::take(const char* bytes, std::size_t count, Handover) {
  if (failure_ != raw::kOk || count == 0) return failure_ == raw::kOk;
  const TransferResult result = file_.write_at(written_, bytes, count);
  written_ += int64_t(result.count);
  if (result.code != raw::kOk) {
    failure_ = result.code;
    failure_cause_ = result.cause;
  }
  return failure_ == raw::kOk;
}

int32_t FileDrain::close() {
  if (failure_ == raw::kOk) failure_ = file_.flush();
  return failure_;
}

ByteSink::ByteSink(SinkDrain& drain, const std::atomic<int>* stop_signal)
    : drain_(drain),
      stop_signal_(stop_signal),
      buffer_(std::make_unique_for_overwrite<char[]>(kBufferBytes)),
      handed_over_(std::chrono::steady_clock::now()) {}

int32_t ByteSink::finish() {
  close();
  return drain_.failure();
}

void ByteSink::hand_over(Handover how) {
  if (!discarding_ && (used_ != 0 || how == Handover::timed)) {
    const bool all_in_file = drain_.take(buffer_.get(), used_, how);
    discarding_ = drain_.failure() != raw::kOk;
    drain_holds_ = !all_in_file;
    if (all_in_file) handed_over_ = std::chrono::steady_clock::now();
  }
  used_ = 0;
}

// A text longer than the buffer goes to the drain as it is, after what the
// buffer holds.
void ByteSink::long_text(std::string_view s) {
  hand_over(Handover::filled);
  if (s.size() <= kBufferBytes) return text(s);
  if (!discarding_) {
    drain_holds_ = !drain_.take(s.data(), s.size(), Handover::filled);
    discarding_ = drain_.failure() != raw::kOk;
  }
}

// Everything written reaches the file and the drain ends the file's form;
// after a write failed there is nothing more to end.
void ByteSink::close() {
  if (closed_) return;
  hand_over(Handover::filled);
  if (!discarding_) drain_.close();
  closed_ = true;
  discarding_ = true;
}

// Everything before the stop reaches the file; nothing after it does.
void ByteSink::halt(int signal) {
  close();
  stopped_by_ = signal;
}

void ByteSink::look() {
  until_look_ = kCallsPerLook;
  if (halt_on_stop()) return;
  if ((used_ != 0 || drain_holds_) &&
      std::chrono::steady_clock::now() - handed_over_ >= kLongestHold)
    hand_over(Handover::timed);
}

}  // namespace stl2wrl::pipeline
