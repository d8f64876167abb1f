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
#include "runtime/frame/shared_words.h"
#include "runtime/values/low_memory.h"
#include "runtime/values/string_store.h"
#include "runtime/values/variable_pool.h"

namespace stl2wrl {

// What a host chooses: where message boxes go, what each end means, and how
// the console waits (tests pass instant sleeps).
struct HostSeams {
  MessageBoxBackend& boxes;
  ProcessEnder& ender;
  SleepFunction sleep = sleep_milliseconds;
};

class Runtime {
 public:
  // Prepares every store in start-up order and sets the 80 x 25 text mode;
  // the keyboard starts empty, with the KeyBuffer at its first slot.
  explicit Runtime(HostSeams seams);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Declaration order is construction order: the error protocol first, since
  // every store reports through it; low memory before what lives inside it.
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
  RtString* command_line = nullptr;  // a permanent string, set by the window program
};

}  // namespace stl2wrl
