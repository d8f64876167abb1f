#pragma once
// The one way the lower layers (values, files, console) reach the statement
// error protocol, so that they never depend on the frame above them.

#include <atomic>
#include <cstdint>

namespace stl2wrl {

class ErrorSink {
 public:
  // Records the first error of the statement; a fatal number ends the process
  // and does not return.
  virtual void raise_error(int32_t number) = 0;
  // True while an error of the current statement waits for its report.
  virtual bool error_pending() const = 0;
  // The word error_pending reads, when the sink keeps its answer in one;
  // callers that ask around every statement read it without a call.
  const std::atomic<uint32_t>* pending_word() const { return pending_word_; }

 protected:
  ErrorSink() = default;
  explicit ErrorSink(const std::atomic<uint32_t>& pending_word) : pending_word_(&pending_word) {}
  ~ErrorSink() = default;

 private:
  const std::atomic<uint32_t>* pending_word_ = nullptr;
};

// error_pending for a caller on the hot path: the sink's word when it has
// one, else its answer.
class PendingCheck {
 public:
  explicit PendingCheck(const ErrorSink& sink) : sink_(sink), word_(sink.pending_word()) {}
  bool operator()() const { return word_ != nullptr ? word_->load() != 0 : sink_.error_pending(); }

 private:
  const ErrorSink& sink_;
  const std::atomic<uint32_t>* word_;
};

}  // namespace stl2wrl
