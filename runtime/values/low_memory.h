#pragma once
// The zero-filled block that stands for the first megabyte of memory. Parts of
// the runtime keep their data at the fixed offsets below.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "runtime/values/allocation.h"

namespace stl2wrl {

class LowMemoryImage {
 public:
  static constexpr std::size_t kSize = 1'114'099;
  static constexpr std::size_t kKeyBufferOffset = 0x41A;   // ring positions, then 16 slots
  static constexpr std::size_t kTimerTicksOffset = 0x46C;  // 3 bytes, little-endian
  static constexpr std::size_t kLowStringAreaOffset = 0x500;
  static constexpr std::size_t kLowStringAreaSize = 65'536;
  static constexpr std::size_t kTextVideoAreaOffset = 0xB8000;
  static constexpr std::size_t kTextVideoAreaSize = 65'536;

  LowMemoryImage() : bytes_(static_cast<uint8_t*>(rt_alloc_zeroed_or_handle(kSize))) {}
  LowMemoryImage(const LowMemoryImage&) = delete;
  LowMemoryImage& operator=(const LowMemoryImage&) = delete;

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  std::span<uint8_t> area(std::size_t offset, std::size_t length) {
    return {bytes_.get() + offset, length};
  }
  void clear() { std::fill_n(bytes_.get(), kSize, uint8_t{0}); }

 private:
  struct Free {
    void operator()(uint8_t* bytes) const { rt_free(bytes); }
  };
  std::unique_ptr<uint8_t[], Free> bytes_;
};

}  // namespace stl2wrl
