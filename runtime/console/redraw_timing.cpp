#include "runtime/console/redraw_timing.h"

#include <thread>

namespace stl2wrl {

void RedisplayTicks::rest(std::chrono::milliseconds how_long) {
  std::this_thread::sleep_for(how_long);
}

void start_redisplay_ticks(RedisplayTicks& ticks) { ticks.tick_after(kFirstRedisplay); }

void redisplay_tick(RedisplayTicks& ticks) {
  ticks.post_redisplay();
  ticks.rest(kRedisplayRest);
  ticks.tick_after(kRedisplayInterval);
}

bool PresentationPacing::draws(bool frame_is_new, uint64_t rendered_frame, WindowSizing& sizing) {
  if (!frame_is_new && rendered_frame == last_drawn_ && !sizing.request_pending() &&
      !sizing.redraw_forced()) {
    return false;
  }
  sizing.clear_redraw_forced();
  return true;
}

}  // namespace stl2wrl
