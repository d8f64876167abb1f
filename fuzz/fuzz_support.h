#pragma once
// What every harness shares: a check that ends the run the way a fuzzer
// notices, a byte reader that never runs past its input, and a private
// scratch folder.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace stl2wrl::fuzz {

// A broken promise is a crash: libFuzzer saves the input, the replay fails.
[[noreturn]] inline void fail(std::string_view what) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void check(bool holds, std::string_view what) {
  if (!holds) fail(what);
}

// Takes bytes from the front of the input; past its end every read is 0.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }
  std::size_t left() const { return empty() ? 0 : size_ - at_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t word() {
    const uint16_t low = byte();
    return static_cast<uint16_t>(low | (byte() << 8));
  }
  // A value from 0 to `count` - 1.
  uint32_t below(uint32_t count) { return count == 0 ? 0 : word() % count; }
  // Up to `most` bytes, as many as the next byte says.
  std::string text(std::size_t most) {
    const std::size_t length = std::min<std::size_t>(byte(), most);
    std::string out;
    for (std::size_t i = 0; i < length && !empty(); ++i) out += static_cast<char>(byte());
    return out;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A folder of this process's own, in /dev/shm where there is one (memory),
// else under the system's temporary folder; made on first use and kept for
// the whole run (inputs come thousands a second).
const std::string& scratch_folder();

// Writes `bytes` to `path`, replacing it; a failure is a fault of the
// machine, not of the code under test, and ends the run.
void write_bytes(const std::string& path, const uint8_t* data, std::size_t size);
std::string read_bytes(const std::string& path);

}  // namespace stl2wrl::fuzz
