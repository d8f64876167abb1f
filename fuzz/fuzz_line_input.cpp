// Random key events through the keyboard's translation into line input,
// without threads: every key poll of line input runs the next event. Each
// KeyBuffer entry the events make is fed to a model of the edited line as
// well; when a line ends (Enter) or the input runs dry, every target must
// hold what the model says.

#include <array>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/values/allocation.h"
#include "runtime/console/key_buffer.h"
#include "runtime/console/key_callbacks.h"
#include "runtime/console/keyboard.h"
#include "runtime/console/line_input.h"
#include "runtime/console/text_screen.h"
#include "runtime/values/error_sink.h"
#include "runtime/values/string_store.h"

namespace stl2wrl::fuzz {
namespace {

constexpr std::size_t kMostTargets = 3;
constexpr int32_t kFixedTargetLength = 6;
constexpr std::size_t kMaxLine = LineInput::kMaxLineLength;
constexpr int kMostEvents = 3'000;
constexpr int kLongestBurst = 24;  // more than the ring holds, so keys get dropped
// Every input builds fresh stores, whose large blocks come from those the
// last input's gave back.
const BlockReuse kBlockReuse;

// The freeglut special keys, a few it does not know among them.
constexpr std::array<int, 32> kSpecialKeys = {1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,
                                              12,  100, 101, 102, 103, 104, 105, 106, 107, 108, 112,
                                              113, 114, 115, 116, 117, 0,   13,  99,  120, 255};
constexpr uint32_t kPauseCode = 100019;
constexpr uint32_t kBreakCode = 100318;

class Sink final : public ErrorSink {
 public:
  void raise_error(int32_t number) override {
    fail("line input raised error " + std::to_string(number));
  }
  bool error_pending() const override { return false; }
};

// The edited line as the user sees it, and what its fields hand the targets.
class LineModel {
 public:
  explicit LineModel(std::vector<int32_t> fixed_lengths) : fixed_(std::move(fixed_lengths)) {}

  void key(uint8_t k) {
    constexpr uint8_t kBell = 7, kBackspace = 8, kTab = 9;
    if (k == kBell || (k >= 10 && k <= 12) || (k >= 28 && k <= 31)) return;
    if (k == kTab) {
      const std::size_t spaces = 8 - line_.size() % 8;
      for (std::size_t i = 0; i < spaces; ++i) append(' ');
    } else if (k == kBackspace) {
      if (!line_.empty()) line_.pop_back();
      check(parse(line_, nullptr), "a shorter line no longer stands");
    } else {
      append(static_cast<char>(k));
    }
  }

  void clear() { line_.clear(); }
  const std::string& line() const { return line_; }

  // What each target holds: the field it reached, else empty; fixed-length
  // targets padded with spaces.
  std::vector<std::string> targets() const {
    std::vector<std::string> fields;
    check(parse(line_, &fields), "the model's line does not stand");
    std::vector<std::string> out(fixed_.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i < fields.size()) out[i] = fields[i];
      if (fixed_[i] >= 0) out[i].resize(static_cast<std::size_t>(fixed_[i]), ' ');
    }
    return out;
  }

 private:
  void append(char c) {
    if (line_.size() >= kMaxLine) return;
    if (parse(line_ + c, nullptr)) line_ += c;
  }

  // Fields split on commas outside quotes; a quote at a field's start quotes
  // it, and nothing but a comma may follow its closing quote.
  bool parse(const std::string& text, std::vector<std::string>* fields_out) const {
    std::vector<std::string> fields(1);
    enum { none, inside, closed } quote = none;
    bool at_start = true;
    for (char c : text) {
      if (c == ',' && quote != inside) {
        if (fields.size() >= fixed_.size()) return false;
        fields.emplace_back();
        quote = none;
        at_start = true;
      } else if (c == '"' && at_start) {
        quote = inside;
        at_start = false;
      } else if (c == '"' && quote == inside) {
        quote = closed;
      } else if (quote == closed) {
        return false;
      } else {
        fields.back() += c;
        at_start = false;
      }
    }
    const int32_t fixed = fixed_[fields.size() - 1];
    if (fixed >= 0 && fields.back().size() > static_cast<std::size_t>(fixed)) return false;
    if (fields_out) *fields_out = std::move(fields);
    return true;
  }

  std::vector<int32_t> fixed_;  // -1 for a variable-length target
  std::string line_;
};

class Session {
 public:
  explicit Session(ByteReader& in)
      : in_(in),
        strings_(sink_, low_),
        screen_(sink_, low_, [](int32_t) {}),
        keyboard_(low_, words_, presentation_),
        input_(sink_, strings_, screen_, low_, words_, [this](int32_t ms) { on_sleep(ms); }),
        buffer_(low_) {
    screen_.set_text_mode();
    const std::size_t count = 1 + in_.below(kMostTargets);
    const uint8_t fixed_bits = in_.byte();
    std::vector<int32_t> fixed;
    for (std::size_t i = 0; i < count; ++i) {
      InputTarget target;
      if ((fixed_bits >> i) & 1) {
        fixed_storage_[i].fill('x');
        target.target =
            strings_.new_fixed_string(fixed_storage_[i].data(), kFixedTargetLength, false);
        fixed.push_back(kFixedTargetLength);
      } else {
        target.target = strings_.new_string(0, false);
        fixed.push_back(-1);
      }
      targets_.push_back(target);
    }
    model_.emplace(std::move(fixed));
  }
  ~Session() {
    for (const InputTarget& t : targets_) strings_.release_string(t.target);
  }

  void run() {
    RtString prompt = constant_string("? ");
    while (words_.stop_flag.load() == 0) {
      screen_.print_string(&prompt, false);
      const uint32_t mark = strings_.temporaries_mark();
      input_.line_input(targets_, (in_.byte() & 1) != 0);
      check(strings_.temporaries_mark() == mark, "line input left temporaries behind");
      if (words_.stop_flag.load() == 0) {
        // Enter ended the line: the model takes keys up to its Enter.
        bool ended = false;
        while (!ended && !queued_.empty()) {
          const uint8_t k = queued_.front();
          queued_.pop_front();
          if (k == '\r') {
            ended = true;
          } else {
            model_->key(k);
          }
        }
        check(ended, "line input returned without an Enter");
      } else {
        // Stopped with every key taken: the targets hold the line as it stood.
        check(buffer_.empty(), "stopped with keys waiting");
        for (uint8_t k : queued_) model_->key(k);
        queued_.clear();
      }
      compare_targets();
      model_->clear();
    }
  }

 private:
  void on_sleep(int32_t ms) {
    if (ms == LineInput::kFrameWaitMilliseconds) {
      words_.auto_display.store(0);  // the frame asked for has been drawn
      return;
    }
    if (ms != LineInput::kKeyPollMilliseconds) return;
    if (!buffer_.empty()) return;  // the poll takes it
    if (events_ >= kMostEvents || in_.empty()) {
      words_.stop_flag.store(1);
      return;
    }
    ++events_;
    event();
  }

  // One event from the input, with the KeyBuffer entries it made recorded.
  void event() {
    const uint8_t kind = in_.byte() % 10;
    const uint8_t a = in_.byte();
    const uint8_t modifiers = in_.byte() & 7;
    switch (kind) {
      case 0:
        watched([&] { on_keyboard(keyboard_, a, modifiers); });
        unchanged([&] { on_keyboard_up(keyboard_, a, modifiers); });
        break;
      case 1:
        watched([&] { on_keyboard(keyboard_, a, modifiers); });
        break;
      case 2:
        unchanged([&] { on_keyboard_up(keyboard_, a, modifiers); });
        break;
      case 3: {
        const int key = kSpecialKeys[a % kSpecialKeys.size()];
        watched([&] { on_special(keyboard_, key); });
        unchanged([&] { on_special_up(keyboard_, key); });
        break;
      }
      case 4:
        watched([&] { on_special(keyboard_, kSpecialKeys[a % kSpecialKeys.size()]); });
        break;
      case 5:
        unchanged([&] { on_special_up(keyboard_, kSpecialKeys[a % kSpecialKeys.size()]); });
        break;
      case 6:
        watched([&] {
          window_event_hook(keyboard_, words_, kWindowEventKey, (a & 1) ? kPauseCode : kBreakCode,
                            (a & 2) ? 1 : 0);
        });
        break;
      case 7:
        watched([&] { keyboard_.poll_lock_keys(a & 1, a & 2, a & 4); });
        break;
      case 8: {  // a burst of plain characters, typed faster than they are taken
        const int keys = a % kLongestBurst;
        for (int i = 0; i < keys; ++i) {
          const auto c = static_cast<unsigned char>(' ' + in_.byte() % 95);
          watched([&] { on_keyboard(keyboard_, c, 0); });
          unchanged([&] { on_keyboard_up(keyboard_, c, 0); });
        }
        break;
      }
      default:
        watched([&] { on_keyboard(keyboard_, '\r', 0); });
        unchanged([&] { on_keyboard_up(keyboard_, '\r', 0); });
        break;
    }
  }

  uint8_t position(std::size_t offset) const { return low_.data()[offset]; }

  void check_positions() const {
    for (std::size_t offset : {KeyBuffer::kReadPosition, KeyBuffer::kWritePosition}) {
      const uint8_t p = position(offset);
      check(p >= KeyBuffer::kFirstSlot && p < KeyBuffer::kPastLastSlot && p % 2 == 0,
            "a KeyBuffer position left the ring");
    }
  }

  // Runs a key operation and queues the one-byte keys it stored for the
  // model; extended keys (0 and a scan code) line input passes over.
  template <typename F>
  void watched(F operation) {
    uint8_t at = position(KeyBuffer::kWritePosition);
    operation();
    check_positions();
    const uint8_t end = position(KeyBuffer::kWritePosition);
    while (at != end) {
      const uint8_t character = position(KeyBuffer::kBase + at);
      const uint8_t scan = position(KeyBuffer::kBase + at + 1);
      // A NUL with no scan code is a key of its own (character 0 as delivered).
      if (character != 0 || scan == 0) queued_.push_back(character);
      at =
          static_cast<uint8_t>(at + 2 == KeyBuffer::kPastLastSlot ? KeyBuffer::kFirstSlot : at + 2);
    }
  }

  // A key going up never types.
  template <typename F>
  void unchanged(F operation) {
    const uint8_t before = position(KeyBuffer::kWritePosition);
    operation();
    check(position(KeyBuffer::kWritePosition) == before, "a key going up typed something");
  }

  void compare_targets() {
    const std::vector<std::string> expected = model_->targets();
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      const std::string got(view(*targets_[i].target));
      check(got.size() <= kMaxLine, "a target longer than a line");
      check(got == expected[i], "target " + std::to_string(i) + " holds \"" + got +
                                    "\", the model \"" + expected[i] + "\" (line \"" +
                                    model_->line() + "\")");
    }
  }

  ByteReader& in_;
  Sink sink_;
  LowMemoryImage low_;
  ConsoleWords words_;
  PresentationRequests presentation_;
  StringStore strings_;
  TextScreen screen_;
  Keyboard keyboard_;
  LineInput input_;
  KeyBuffer buffer_;
  std::vector<InputTarget> targets_;
  std::array<std::array<char, kFixedTargetLength>, kMostTargets> fixed_storage_{};
  std::optional<LineModel> model_;
  std::deque<uint8_t> queued_;  // stored keys line input has not yet been seen to take
  int events_ = 0;
};

}  // namespace
}  // namespace stl2wrl::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  stl2wrl::fuzz::ByteReader in(data, size);
  stl2wrl::fuzz::Session session(in);
  session.run();
  return 0;
}
