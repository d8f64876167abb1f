#pragma once
// Where a writer's bytes go: a fixed buffer in front of a drain that passes
// them to the file, as they are or compressed. The buffer owns the rules
// every output keeps whatever its format: bytes are handed over at least
// every kLongestHold, and a stop signal halts the output where its last
// line is whole, with everything before it handed to the file. It knows no
// format's text; a writer tells it where its lines end.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "runtime/files/os_file.h"

namespace stl2wrl::pipeline {

// Bytes wait in the buffer at most this long while the writer works, even
// when it writes nothing for a long time (welding a run of known vertices).
constexpr auto kLongestHold = std::chrono::milliseconds(100);

// Why the buffer hands its bytes over.
enum class Handover : uint8_t {
  filled,  // the buffer is full: the drain may keep some back
  timed,   // held for kLongestHold: a reader of the file must get every byte now
};

// The file's side of the sink: takes the buffer's bytes and passes them to
// the file, in place, at the positions it has written up to.
class SinkDrain {
 public:
  virtual ~SinkDrain() = default;
  // Returns true when every byte taken so far reaches the file without
  // another hand-over (a compressor's workers may still be writing it out).
  virtual bool take(const char* bytes, std::size_t count, Handover how) = 0;
  // Nothing follows: ends the file's form (a compressed stream's trailer)
  // and hands everything to the file. raw::kOk or the first failure's code.
  virtual int32_t close() = 0;
  // The first failure's code (raw::kOk: none) and what the system said of it.
  virtual int32_t failure() const = 0;
  virtual FailureCause failure_cause() const = 0;
};

// The file as it is: each byte taken written at once.
class FileDrain final : public SinkDrain {
 public:
  explicit FileDrain(OsFile& file) : file_(file) {}
  bool take(const char* bytes, std::size_t count, Handover how) override;
  int32_t close() override;
  int32_t failure() const override { return failure_; }
  FailureCause failure_cause() const override { return failure_cause_; }

 private:
  OsFile& file_;
  int64_t written_ = 0;  // where the next bytes go in a file that has positions
  int32_t failure_ = raw::kOk;
  FailureCause failure_cause_ = FailureCause::unknown;
};

class ByteSink {
 public:
  // The longest item a writer puts through room(): a number and its space, with room.
  static constexpr std::size_t kLongestItem = 32;

  // `stop_signal`, when given, is looked at at each line end and each
  // pace(): non-zero there halts the output with every whole line handed
  // to the file.
  ByteSink(SinkDrain& drain, const std::atomic<int>* stop_signal);
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  // Hands everything to the file and closes the drain: raw::kOk or the
  // code of the first failure.
  int32_t finish();

  void text(std::string_view s) {
    if (s.size() > kBufferBytes - used_) return long_text(s);
    std::memcpy(buffer_.get() + used_, s.data(), s.size());
    used_ += s.size();
  }
  // Room for `n` bytes (at most kLongestItem) at the end of the buffer; the
  // writer fills some and says how many with added().
  char* room(std::size_t n) {
    if (kBufferBytes - used_ < n) hand_over(Handover::filled);
    return buffer_.get() + used_;
  }
  void added(std::size_t n) { used_ += n; }

  // The bytes so far end a whole line: a stop may halt the output here.
  void line_done() {
    if (!halt_on_stop()) pace();
  }
  // Called by a loop that may write nothing for long, between facets (every
  // few dozen at most), where the last line is whole: every so many calls
  // the stop and the clock are looked at, and bytes held for kLongestHold
  // go to the file. Each line end counts as a call too.
  void pace() {
    if (--until_look_ == 0) look();
  }

  // True once a write failed or a stop signal came: nothing more reaches the file.
  bool halted() const { return discarding_; }
  int stopped_by() const { return stopped_by_; }
  int32_t failure() const { return drain_.failure(); }
  // What the system said of the first failure.
  FailureCause failure_cause() const { return drain_.failure_cause(); }

 private:
  static constexpr std::size_t kBufferBytes = 64 * 1024;
  // Calls of pace() or line ends between looks at the clock and the stop:
  // far under a millisecond of the fastest loop's work, and a clock read is
  // lost among them.
  static constexpr int kCallsPerLook = 256;

  void long_text(std::string_view s);
  void hand_over(Handover how);
  void close();
  void halt(int signal);
  // Halts on a stop signal; true once the output is halted, for any reason.
  bool halt_on_stop() {
    if (discarding_) return true;
    const int signal = stop_signal_ ? stop_signal_->load(std::memory_order_relaxed) : 0;
    if (signal != 0) halt(signal);
    return signal != 0;
  }
  // The stop and the clock: hands over what is held too long.
  void look();

  SinkDrain& drain_;
  const std::atomic<int>* stop_signal_;
  bool discarding_ = false;
  bool closed_ = false;
  bool drain_holds_ = false;  // the drain kept back bytes the file has not had
  int stopped_by_ = 0;
  // On the heap: a thread's stack may be far smaller than the buffer.
  const std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int until_look_ = kCallsPerLook;
  std::chrono::steady_clock::time_point handed_over_;  // when the file last got every byte
};

}  // namespace stl2wrl::pipeline
