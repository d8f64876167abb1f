#pragma once
// The one window: freeglut with a double-buffered RGBA OpenGL context with
// depth, its callbacks and redisplay timer, and the three events freeglut does
// not report on X11 (the close request, Pause and Break). All of it runs on
// the window thread, the process's main thread.

#include <cstdint>

#include "runtime/console/keyboard.h"
#include "platform/opengl/presenter.h"
#include "runtime/console/alert_sink.h"
#include "runtime/frame/process_end.h"
#include "runtime/console/console_words.h"

namespace stl2wrl {

// Lets several threads use Xlib. Call it first, before anything touches X.
void prepare_x11_threads();

// What the presentation asks of the window, done by freeglut: resizes keep the
// window's size hints equal to its size, so that the user cannot resize it.
WindowOps& glut_window_ops();

struct WindowParts {
  Presenter& presenter;
  Keyboard& keyboard;
  RequestWords& words;
  AlertSink& errors;  // GLEW's failure is shown as an alert
  ProcessEnder& ender;    // a display without the context we need ends the process
};

// Opens the 640 x 400 window titled "Untitled", loads the OpenGL entry points
// and registers the callbacks, ready for run_window_loop. Without a display,
// or without double-buffered RGBA with depth, ends the process silently with
// EndReason::display_unavailable. `parts` must outlive the process.
void open_window(int& argc, char** argv, const WindowParts& parts);

// freeglut's event loop; it never returns while the process runs.
void run_window_loop();

bool window_created();
// The window's X id, 0 before the window exists.
unsigned long window_id();

// What the window reports beyond freeglut's callbacks: kind 1 the close
// request; kind 2 the key `code` (Pause 100019 or Break 100318) going down
// (value above 0) or up. 0 when handled, -1 when not.
int32_t window_event_hook(int32_t kind, int32_t code, int32_t value);

}  // namespace stl2wrl
