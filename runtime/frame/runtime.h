#pragma once
// The runtime object: it owns every store of the runtime, so that a test can
// start from a fresh one and both hosts run the same program on it. Program
// logic reaches it through the service interface (services.h).

#include "runtime/console/keyboard.h"
#include "runtime/console/line_input.h"
#include "runtime/console/presentation_requests.h"
#include "runtime/console/software_frame.h"
#include "runtime/console/text_screen.h"
#include "runtime/files/files.h"
#include "runtime/frame/error_protocol.h"
#include "runtime/frame/process_end.h"
#include "runtime/frame/shared_words.h"
#include "runtime/values/low_memory.h"
#include "runtime/values/string_store.h"
#include "runtime/values/variable_pool.h"

namespace stl2wrl {

// How the frame's own waits pass. The window program sleeps each one out in
// fixed steps, whose rhythm is part of how it feels; a host that knows when a
// wait is over can end it then.
class Pacing {
 public:
  virtual ~Pacing() = default;
  // Waits `milliseconds`; may end sooner once `over()` holds. `over` reads
  // shared words only and must not call back into the pacing.
  virtual void wait(int32_t milliseconds, const std::function<bool()>& over) = 0;
  // Something a wait may be waiting for has just happened.
  virtual void wake() = 0;
};

// Sleeps every wait out in full and ignores wakes: the window program's rhythm.
Pacing& steady_pacing();

// What a host chooses: where message boxes go, what each end means, how the
// console waits (tests pass instant sleeps), how the frame's threads wait,
// and the file system the program's files open through (which must outlive
// the runtime).
struct HostSeams {
  MessageBoxBackend& boxes;
  ProcessEnder& ender;
  SleepFunction sleep = sleep_milliseconds;
  Pacing& pacing = steady_pacing();
  OsFileSystem& files = system_files();
};

class Runtime {
 public:
  // Prepares every store in start-up order and sets the 80 x 25 text mode;
  // the keyboard starts empty, with the KeyBuffer at its first slot.
  explicit Runtime(HostSeams seams);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Declaration order is construction order: the end for a lack of memory
  // before anything allocates, the error protocol next, since every store
  // reports through it; low memory before what lives inside it.
  LackOfMemoryEnd lack_of_memory;
  SharedWords words;
  ErrorProtocol errors;
  LowMemoryImage low_memory;
  VariablePool pool;
  StringStore strings;
  LifetimeTagStore tags;
  Files files;
  TextScreen screen;
  PresentationRequests presentation;
  Keyboard keyboard;
  LineInput input;
  FrameRenderer renderer;
  ProcessEnder& ender;
  SleepFunction sleep;
  Pacing& pacing;
  RtString* command_line = nullptr;  // a permanent string, set by the window program
};

}  // namespace stl2wrl
