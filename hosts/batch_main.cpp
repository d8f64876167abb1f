// stl2wrl-batch: the same program on a host without a window. It types the
// two file names at the prompts as a person would, answers error reports from
// the command line's choice, and presses a key at the closing prompt.

#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "converter/conversion_run.h"
#include "hosts/batch_typing.h"
#include "runtime/frame/in_process_program.h"
#include "runtime/frame/message_box.h"

namespace stl2wrl {
namespace {

constexpr int kStatusDone = 0;
constexpr int kStatusErrorReported = 1;
constexpr int kStatusUsage = 2;
constexpr int kStatusFatal = 3;

constexpr const char* kUsage =
    "usage: stl2wrl-batch [--continue] [--screen] [--frame FILE.ppm] INPUT OUTPUT\n"
    "\n"
    "Converts the binary STL file INPUT into the VRML 2.0 file OUTPUT by typing\n"
    "both names at the program's prompts. Relative names are resolved against\n"
    "the current directory.\n"
    "\n"
    "  --continue      answer Yes to error reports (the default is No)\n"
    "  --screen        print the final screen (25 lines) to standard output\n"
    "  --frame FILE    write the final screen image as a binary PPM\n"
    "  --help          show this text\n"
    "\n"
    "Each error report is written to standard error on one line.\n"
    "Exit status: 0 done, 1 an error was reported, 2 usage error, 3 fatal error.\n";

struct Options {
  bool continue_on_error = false;
  bool screen = false;
  std::optional<std::string> frame_path;
  std::string input_keys;
  std::string output_keys;
};

[[noreturn]] void usage_error(const std::string& why) {
  std::cerr << "stl2wrl-batch: " << why << "\n\n" << kUsage;
  std::exit(kStatusUsage);
}

std::string keys_for(const std::string& name, const char* which) {
  TypedName typed = typed_name(name);
  if (!typed.refusal.empty())
    usage_error(std::string("the ") + which +
                " name cannot be typed at the prompt: " + typed.refusal);
  return typed.keys;
}

Options parse_options(int argc, char** argv) {
  Options options;
  std::vector<std::string> names;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      names.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help") {
      std::cout << kUsage;
      std::exit(kStatusDone);
    } else if (arg == "--continue") {
      options.continue_on_error = true;
    } else if (arg == "--screen") {
      options.screen = true;
    } else if (arg == "--frame") {
      if (++i == argc) usage_error("--frame needs a file name");
      options.frame_path = argv[i];
    } else {
      usage_error("unknown option " + arg);
    }
  }
  if (names.size() != 2) usage_error("expected INPUT and OUTPUT");
  options.input_keys = keys_for(names[0], "input");
  options.output_keys = keys_for(names[1], "output");
  return options;
}

// The display page as 25 lines of text, trailing spaces removed.
void print_screen(const TextPage& page, std::ostream& out) {
  for (int row = 1; row <= page.height; ++row) {
    std::string line = page_row_text(page, row);
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
  }
  out.flush();
}

// Gives each end its status; an orderly end first leaves the final screen
// where the options asked for it.
class BatchEnder final : public ProcessEnder {
 public:
  BatchEnder(const Options& options, HeadlessMessageBoxes& boxes)
      : options_(options), boxes_(boxes) {}
  void attach(Runtime& rt) { rt_ = &rt; }

  [[noreturn]] void end_process_now(EndReason reason) override {
    if (reason == EndReason::signal) exit_now(signal_status());  // as if the signal had ended it
    if (reason != EndReason::orderly) exit_now(kStatusFatal);
    int status = boxes_.any_shown() ? kStatusErrorReported : kStatusDone;
    const TextPage& page = *rt_->screen.display_text_page();
    if (options_.screen) print_screen(page, std::cout);
    if (options_.frame_path && !save_final_frame(page)) {
      std::cerr << "stl2wrl-batch: cannot write " << *options_.frame_path << '\n';
      status = kStatusErrorReported;
    }
    exit_now(status);
  }

 private:
  // This runs on the display thread, the renderer's own.
  bool save_final_frame(const TextPage& page) {
    rt_->renderer.update_software_frame(page);
    const SoftwareFrame* frame = rt_->renderer.newest_finished_frame();
    return frame && save_frame_ppm(*frame, *options_.frame_path);
  }

  const Options& options_;
  HeadlessMessageBoxes& boxes_;
  Runtime* rt_ = nullptr;
};

}  // namespace
}  // namespace stl2wrl

int main(int argc, char** argv) {
  using namespace stl2wrl;
  const Options options = parse_options(argc, argv);
  HeadlessMessageBoxes boxes(std::cerr, options.continue_on_error);
  BatchEnder ender(options, boxes);
  // Never freed: the threads use it until the ender leaves the process.
  auto* program = new InProcessProgram(conversion_run, boxes, ender);
  ender.attach(program->runtime());
  program->start();

  program->type_line(options.input_keys);
  program->type_line(options.output_keys);
  // The closing prompt discards keys typed early, so offer one whenever the
  // program waits for a key with none waiting, until the process ends.
  for (;;) program->type_when_polled(" ");
}
