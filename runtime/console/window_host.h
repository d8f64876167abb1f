#pragma once
// Where the console meets a window system. The console declares what it needs
// of the one window and what the window calls back into; a platform layer
// implements the window, the presentation implements the client, and the host
// program puts the two together.

#include <cstdint>

#include "runtime/console/console_words.h"
#include "runtime/console/keyboard.h"

namespace stl2wrl {

// What the presentation asks of the window, on the window thread.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual void reshape_window(int32_t width, int32_t height) = 0;  // also leaves full screen
  virtual void enter_full_screen() = 0;
  virtual void post_redisplay() = 0;
  virtual void swap_buffers() = 0;
};

// What the window calls, on the window thread: the presentation.
class WindowClient {
 public:
  virtual ~WindowClient() = default;
  // The window's drawing context exists and is current: load what drawing
  // needs before the first frame. Failures are the client's to report.
  virtual void context_ready() = 0;
  // The window wants its contents drawn.
  virtual void present_frame() = 0;
  // The window's client area now has this size.
  virtual void window_reshaped(int32_t width, int32_t height) = 0;
};

// What the window delivers events to. Everything must outlive the window.
struct WindowParts {
  WindowClient& client;
  Keyboard& keyboard;   // key events, Pause and Break
  RequestWords& words;  // the close request
};

// The one window of the program: 640 x 400, titled "Untitled", not resizable
// by the user, with a double-buffered RGBA drawing context with depth.
class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // Opens the window, tells the client its context is ready and registers the
  // callbacks, ready for run_loop. False, with nothing shown or printed, when
  // there is no display or it offers no such context: the caller ends the process.
  virtual bool open(int& argc, char** argv, const WindowParts& parts) = 0;
  // The event loop; it never returns while the process runs.
  virtual void run_loop() = 0;

  // Whether the window exists; any thread may ask.
  virtual bool created() const = 0;
  // The window system's id of the window, 0 before it exists.
  virtual uint64_t id() const = 0;
  // What the presentation asks of this window; usable before open.
  virtual WindowOps& ops() = 0;
};

}  // namespace stl2wrl
