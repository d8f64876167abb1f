#pragma once
// When the window redraws, the same on every window system. A tick sixty
// times a second asks for a redisplay, the first a moment after the window
// opens; each tick then gives the console's other threads the processor
// for a moment, so that the next waits only what is left of the frame. A
// presentation draws only when something has changed, and while the program
// is paused the image drawn is not shown. Window platforms give the
// primitives: ask for a redisplay, call a tick back after a delay.

#include <chrono>
#include <cstdint>

#include "runtime/console/console_words.h"
#include "runtime/console/window_sizing.h"

namespace stl2wrl {

// The ticks' frames per second; nothing changes it.
constexpr int kRedisplayRate = 60;
// The first tick, once the window is open: soon, but after the first size.
constexpr std::chrono::milliseconds kFirstRedisplay{8};
// Each tick's rest: the other threads get the processor each frame.
constexpr std::chrono::milliseconds kRedisplayRest{4};
// From the end of one tick to the next: the frame less the rest, at least 1 ms.
constexpr std::chrono::milliseconds kRedisplayInterval{
    std::chrono::milliseconds(1000 / kRedisplayRate) > kRedisplayRest
        ? 1000 / kRedisplayRate - kRedisplayRest.count()
        : 1};

// What a window system gives the ticks, on the window thread.
class RedisplayTicks {
 public:
  // Asks for the window's contents to be drawn, from its loop.
  virtual void post_redisplay() = 0;
  // Calls redisplay_tick once `delay` has passed, from the window's loop.
  virtual void tick_after(std::chrono::milliseconds delay) = 0;
  // The tick's rest; a real wait unless a test says otherwise.
  virtual void rest(std::chrono::milliseconds how_long);

 protected:
  ~RedisplayTicks() = default;  // never owned through this type
};

// The first tick, once the window is open.
void start_redisplay_ticks(RedisplayTicks& ticks);
// One tick: a redisplay asked for, the rest, and the next tick.
void redisplay_tick(RedisplayTicks& ticks);

// Whether a presentation draws, and whether what it drew is shown.
class PresentationPacing {
 public:
  // Draws for a new frame, one rendered since the last drawn, a full-screen
  // request waiting, or a redraw the window forced (an expose, a new size),
  // which it then takes as done.
  bool draws(bool frame_is_new, uint64_t rendered_frame, WindowSizing& sizing);
  // The frame number as it was at the drawing.
  void drawn(uint64_t rendered_frame) { last_drawn_ = rendered_frame; }
  // A pause keeps the last image on the screen.
  static bool shows(const RequestWords& words) { return words.suspend_flag.load() == 0; }

 private:
  uint64_t last_drawn_ = 0;
};

}  // namespace stl2wrl
