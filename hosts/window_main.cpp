// stl2wrl: the window program. Start-up prepares the runtime in order,
// starts the program, timer and display threads, opens the 640 x 400 window
// and runs its event loop; the display thread ends the process.

#include <algorithm>
#include <memory>
#include <string>

#include "converter/conversion_run.h"
#include "hosts/host_os.h"
#include "platform/opengl/presenter.h"
#include "runtime/console/keyboard_seeding.h"
#include "runtime/console/window_platform.h"
#include "runtime/frame/message_box.h"
#include "runtime/frame/os_process.h"
#include "runtime/frame/process.h"
#include "runtime/frame/runtime.h"

namespace stl2wrl {
namespace {

// The status of a window program that could not start in its own folder.
constexpr int kStatusNoProgramFolder = 1;

// Relative names typed by the user are resolved against the program's own
// folder, wherever it was started from. Were the folder out of reach, they
// would reach files in another one, unseen: the program says so and ends.
void change_to_program_folder() {
  const std::string folder = os::program_folder();
  if (!folder.empty() && os::change_directory(folder)) return;
  dialog_boxes().show(
      "The program cannot work in its own folder, where it finds the files "
      "you name:\n" +
          (folder.empty() ? std::string("(its name is unknown)") : folder),
      "stl2wrl", box::ok);
  exit_now(kStatusNoProgramFolder);
}

// Everything start-up makes lives until the process ends: the display thread
// ends it with _exit while the window thread is still in the event loop. The
// window platform comes first: it readies the window system for threads.
struct WindowProgram {
  std::unique_ptr<WindowPlatform> platform = make_window_platform();
  WindowHost& window = platform->window();
  RealKeyboard& real_keyboard = platform->keyboard();
  ImmediateExit ender;
  Runtime rt{HostSeams{dialog_boxes(), ender}};
  Presenter presenter{rt.renderer, rt.presentation, rt.words, rt.errors, window.ops()};
  Process process{rt, conversion_run, ProcessOptions{true, [this]() -> std::optional<LockStates> {
                                                       return real_keyboard.lock_states();
                                                     }}};
};

// Memory that runs out before the runtime exists ends the process as it would
// later: the fatal box, then the fatal end.
void arm_lack_of_memory_end() {
  static ImmediateExit ender;
  static LackOfMemoryEnd end(dialog_boxes(), ender);
}

}  // namespace

int process_entry(int argc, char** argv) {
  arm_lack_of_memory_end();
  auto* program = new WindowProgram;  // never freed: the process ends with it in use
  program->platform->on_display_lost([program] { program->process.end_for_lost_display(); });
  program->presenter.reset_render_state();
  change_to_program_folder();
  const std::string arguments = command_line_text(argc, argv);
  RtString* command_line =
      program->rt.strings.new_string(static_cast<int32_t>(arguments.size()), false);
  std::copy(arguments.begin(), arguments.end(), command_line->text);
  program->rt.command_line = command_line;
  program->process.synchronise_clocks();
  seed_keyboard(program->rt.keyboard, program->real_keyboard);
  program->process.start_threads();
  const WindowParts parts{program->presenter, program->rt.keyboard, program->rt.words};
  if (!program->window.open(argc, argv, parts)) {
    program->ender.end_process_now(EndReason::display_unavailable);
  }
  program->window.run_loop();
  return 0;
}

}  // namespace stl2wrl

int main(int argc, char** argv) {
  stl2wrl::os::open_missing_standard_streams();
  return stl2wrl::process_entry(argc, argv);
}
