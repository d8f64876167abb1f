// Sequences of string operations, decoded from the input, against a
// std::string model of every variable. Variables live in the text heap, in
// the low string area and over fixed storage; each statement ends by
// releasing its temporaries, as the program's statements do.

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/values/allocation.h"
#include "runtime/values/error_numbers.h"
#include "runtime/values/error_sink.h"
#include "runtime/values/low_memory.h"
#include "runtime/values/string_store.h"

namespace stl2wrl::fuzz {
namespace {

constexpr int kHeapVariables = 4;
constexpr int kLowVariables = 2;
constexpr int kFixedVariables = 2;
constexpr int kVariables = kHeapVariables + kLowVariables + kFixedVariables;
constexpr int32_t kFixedLength = 12;
// Results longer than this are not stored: the low area holds 64 KB, and
// the fuzzer learns nothing from long strings it could not from short ones.
constexpr std::size_t kLongestValue = 2'000;
constexpr int kMostStatements = 400;
// Every input builds fresh stores, whose large blocks come from those the
// last input's gave back.
const BlockReuse kBlockReuse;

// Non-fatal numbers stay pending until the statement's end takes them;
// a fatal one (the real sink ends the process) is a fault here.
class Sink final : public ErrorSink {
 public:
  void raise_error(int32_t number) override {
    check(number < 500, "fatal error " + std::to_string(number));
    if (number_ == 0) number_ = number;
  }
  bool error_pending() const override { return number_ != 0; }
  int32_t take() { return std::exchange(number_, 0); }

 private:
  int32_t number_ = 0;
};

enum class Op : uint8_t {
  assign,
  concat,
  left,
  right,
  mid,
  mid_to_end,
  upper,
  lower,
  trim_left,
  trim_right,
  character,
  literal,
  fresh,
  compare,
  release_and_remake,
  chain,
  count
};

std::string model_mid(const std::string& s, int64_t start, int64_t count, bool has_count) {
  int64_t first = start;
  int64_t taken = has_count ? count : static_cast<int64_t>(s.size());
  if (first < 1) {
    if (has_count) taken += first - 1;
    first = 1;
  }
  if (taken < 1 || first > static_cast<int64_t>(s.size())) return "";
  return s.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(taken));
}

std::string model_case(std::string s, bool upper) {
  for (char& c : s) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

std::string clamp_side(const std::string& s, int32_t n, bool left) {
  const std::size_t kept = n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), s.size());
  return left ? s.substr(0, kept) : s.substr(s.size() - kept);
}

class Machine {
 public:
  explicit Machine(ByteReader& in) : in_(in), store_(sink_, low_) {
    for (int i = 0; i < kVariables; ++i) {
      if (i < kHeapVariables) {
        vars_[i] = store_.new_string(0, false);
      } else if (i < kHeapVariables + kLowVariables) {
        vars_[i] = store_.new_low_string(0, false);
      } else {
        char* storage = fixed_storage_[i - kHeapVariables - kLowVariables].data();
        std::memset(storage, ' ', kFixedLength);
        vars_[i] = store_.new_fixed_string(storage, kFixedLength, false);
        model_[i] = std::string(kFixedLength, ' ');
      }
    }
  }
  ~Machine() {
    for (RtString* v : vars_) store_.release_string(v);
  }

  void run() {
    for (int n = 0; n < kMostStatements && !in_.empty(); ++n) statement();
  }

 private:
  // One statement: an expression into a variable (or a comparison), then
  // its end.
  void statement() {
    const uint32_t mark = store_.temporaries_mark();
    const auto op = static_cast<Op>(in_.byte() % static_cast<uint8_t>(Op::count));
    const int dest = static_cast<int>(in_.below(kVariables));
    if (op == Op::compare) {
      const int other = static_cast<int>(in_.below(kVariables));
      const bool equal = model_[dest] == model_[other];
      check(store_.strings_equal(vars_[dest], vars_[other]) == (equal ? kTrue : kFalse),
            "strings_equal disagrees");
      check(store_.strings_differ(vars_[dest], vars_[other]) == (equal ? kFalse : kTrue),
            "strings_differ disagrees");
    } else if (op == Op::release_and_remake) {
      release_and_remake(dest);
    } else {
      std::string expected;
      RtString* value = expression(op, expected);
      store(dest, value, expected);
    }
    store_.release_temporaries(mark);
    check(store_.temporaries_mark() == mark, "temporaries left after the statement's end");
    check_all();
  }

  // A value: either a variable as it stands or a temporary made from one.
  RtString* expression(Op op, std::string& expected) {
    const int a = static_cast<int>(in_.below(kVariables));
    RtString* s = vars_[a];
    const std::string& m = model_[a];
    switch (op) {
      case Op::assign:
        expected = m;
        return s;
      case Op::concat: {
        const int b = static_cast<int>(in_.below(kVariables));
        expected = m + model_[b];
        return store_.concat_strings(s, vars_[b]);
      }
      case Op::left:
      case Op::right: {
        const auto n = static_cast<int32_t>(static_cast<int16_t>(in_.word()));
        expected = clamp_side(m, n, op == Op::left);
        return op == Op::left ? store_.left_part(s, n) : store_.right_part(s, n);
      }
      case Op::mid:
      case Op::mid_to_end: {
        const auto start = static_cast<int32_t>(static_cast<int16_t>(in_.word()));
        const auto count = static_cast<int32_t>(static_cast<int16_t>(in_.word()));
        const bool has_count = op == Op::mid;
        expected = model_mid(m, start, count, has_count);
        return store_.mid_part(s, start, count, has_count);
      }
      case Op::upper:
      case Op::lower:
        expected = model_case(m, op == Op::upper);
        return op == Op::upper ? store_.upper_case(copy_of(s)) : store_.lower_case(copy_of(s));
      case Op::trim_left: {
        const std::size_t first = m.find_first_not_of(' ');
        expected = first == std::string::npos ? "" : m.substr(first);
        return store_.trim_left(s);
      }
      case Op::trim_right: {
        const std::size_t last = m.find_last_not_of(' ');
        expected = last == std::string::npos ? "" : m.substr(0, last + 1);
        return store_.trim_right(s);
      }
      case Op::character: {
        const auto code = static_cast<int32_t>(static_cast<int16_t>(in_.word())) % 300;
        RtString* c = store_.char_from_code(code);
        const bool legal = code >= 0 && code <= 255;
        check(sink_.take() == (legal ? 0 : kIllegalFunctionCall), "char_from_code's error");
        expected = legal ? std::string(1, static_cast<char>(code)) : "";
        return c;
      }
      case Op::literal:
        literal_ = in_.text(64);
        expected = literal_;
        return store_.literal_string(literal_.data(), static_cast<int32_t>(literal_.size()));
      case Op::fresh: {
        const std::string bytes = in_.text(200);
        RtString* t = store_.new_string(static_cast<int32_t>(bytes.size()), true);
        if (!bytes.empty()) std::memcpy(t->text, bytes.data(), bytes.size());
        expected = bytes;
        return t;
      }
      case Op::chain: {
        // A temporary through several derived operations, each consuming
        // the one before.
        const int b = static_cast<int>(in_.below(kVariables));
        RtString* t = store_.concat_strings(s, vars_[b]);
        expected = m + model_[b];
        const auto start = static_cast<int32_t>(in_.byte() % 40) - 4;
        t = store_.mid_part(t, start, 0, false);
        expected = model_mid(expected, start, 0, false);
        t = store_.upper_case(t);
        expected = model_case(expected, true);
        const auto n = static_cast<int32_t>(in_.byte() % 40);
        t = store_.left_part(t, n);
        expected = clamp_side(expected, n, true) + m;
        return store_.concat_strings(t, vars_[a]);  // may hand back the variable itself
      }
      default:
        fail("unknown operation");
    }
  }

  // upper_case and lower_case change a temporary in place; a variable's
  // own text must not change, so they get a copy unless the store copies.
  RtString* copy_of(RtString* s) {
    if (in_.byte() & 1) return s;  // the store must copy a variable itself
    return store_.mid_part(s, 1, 0, false);
  }

  void store(int dest, RtString* value, std::string expected) {
    check(std::string(view(*value)) == expected, "an expression's value differs from the model");
    if (expected.size() > kLongestValue) return;  // the statement's end releases it
    if (dest >= kHeapVariables + kLowVariables) {
      expected.resize(kFixedLength, ' ');
    }
    store_.assign_string(vars_[dest], value);
    model_[dest] = expected;
  }

  void release_and_remake(int index) {
    if (index >= kHeapVariables + kLowVariables) return;  // fixed storage stays
    store_.release_string(vars_[index]);
    vars_[index] =
        index < kHeapVariables ? store_.new_string(0, false) : store_.new_low_string(0, false);
    model_[index].clear();
  }

  void check_all() {
    check(!sink_.error_pending(), "an error was left pending");
    for (int i = 0; i < kVariables; ++i) {
      check(std::string(view(*vars_[i])) == model_[i],
            "variable " + std::to_string(i) + " differs from the model");
    }
  }

  ByteReader& in_;
  Sink sink_;
  LowMemoryImage low_;
  StringStore store_;
  std::array<RtString*, kVariables> vars_{};
  std::array<std::string, kVariables> model_{};
  std::array<std::array<char, kFixedLength>, kFixedVariables> fixed_storage_{};
  std::string literal_;  // a literal borrows its bytes until the statement ends
};

}  // namespace
}  // namespace stl2wrl::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  stl2wrl::fuzz::ByteReader in(data, size);
  stl2wrl::fuzz::Machine machine(in);
  machine.run();
  return 0;
}
