#pragma once
// What the keyboard asks of the presentation: the Alt+Enter full-screen cycle.
// The key callbacks and the presentation both run on the window thread; the
// words are atomics so that the display thread may also look at them.

#include <atomic>
#include <cstdint>

namespace stl2wrl {

struct PresentationRequests {
  static constexpr int32_t kNoRequest = -1;

  // The mode to switch to (0 windowed, 1 stretched, 2 proportions kept), or -1.
  std::atomic<int32_t> fullscreen_request{kNoRequest};
  // The mode now in force; the presentation sets it when it carries out a request.
  std::atomic<int32_t> fullscreen_mode{0};
  // Linear filtering when scaling in full screen: 0 or 1.
  std::atomic<int32_t> fullscreen_smooth{0};
  // Set by the keyboard, cleared by the presentation once it has redrawn all.
  std::atomic<uint32_t> redraw_completely{0};
};

}  // namespace stl2wrl
