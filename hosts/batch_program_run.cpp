#include "hosts/batch_program_run.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "converter/conversion_run.h"
#include "hosts/batch_files.h"
#include "hosts/batch_reports.h"
#include "hosts/host_os.h"
#include "hosts/progress_line.h"
#include "runtime/files/os_file.h"
#include "runtime/frame/frame_file.h"
#include "runtime/frame/in_process_program.h"
#include "runtime/frame/message_box.h"
#include "runtime/frame/process_end.h"
#include "runtime/values/terminal_text.h"

namespace stl2wrl {
namespace {

// The display page as 25 lines of text, trailing spaces removed; false when
// they could not all be written. The cells hold glyph codes, printed as
// they are but for those a terminal would take as controls (a typed name
// may hold any byte).
bool print_screen(const TextPage& page, std::ostream& out) {
  for (int row = 1; row <= page.height; ++row) {
    std::string line = page_row_text(page, row);
    line.erase(line.find_last_not_of(' ') + 1);
    out << terminal_inert(line) << '\n';
  }
  return static_cast<bool>(out.flush());
}

// The conversion's own files, by identity, found as their opens found them
// but without opening them, so that an output nobody may read counts too:
// the final frame never cuts them, whatever name --frame gives them by.
class ConversionFiles final : public HeldFiles {
 public:
  ConversionFiles(const std::string& input, const std::string& output) {
    for (const NameTarget& file : {batch_files().reach(input, NameUse::open),
                                   batch_files().reach(output, NameUse::replace)}) {
      if (file.identity) identities_.push_back(*file.identity);
    }
  }
  bool holds(const FileIdentity& file) const override {
    return std::find(identities_.begin(), identities_.end(), file) != identities_.end();
  }

 private:
  std::vector<FileIdentity> identities_;
};

// Gives each end its status; an orderly end first leaves the final screen
// where the options asked for it.
class BatchEnder final : public ProcessEnder {
 public:
  BatchEnder(const Options& options, HeadlessMessageBoxes& boxes, const WorkProgress& progress)
      : options_(options), boxes_(boxes), progress_(progress) {}
  void attach(Runtime& rt) { rt_ = &rt; }
  void attach(ProgressLine& line) { line_ = &line; }

  [[noreturn]] void end_process_now(EndReason reason) override {
    if (line_) line_->finish();
    if (reason == EndReason::signal) exit_now(signal_status());  // as if the signal had ended it
    if (reason != EndReason::orderly) exit_now(kStatusFatal);
    int status = boxes_.any_shown() ? kStatusErrorReported : kStatusDone;
    const TextPage& page = *rt_->screen.display_text_page();
    if (options_.screen && !print_screen(page, std::cout)) {
      std::cerr << "stl2wrl-batch: cannot write the screen to standard output\n";
      status = kStatusErrorReported;
    }
    if (options_.frame_path && !save_final_frame(page)) {
      std::cerr << "stl2wrl-batch: cannot write " << terminal_safe(*options_.frame_path) << '\n';
      status = kStatusErrorReported;
    }
    hint_at_text_stl(options_.input_path);
    if (status == kStatusDone && options_.parent) tell_converted(progress_);
    exit_now(status);
  }

 private:
  // This runs on the display thread, the renderer's own.
  bool save_final_frame(const TextPage& page) {
    rt_->renderer.update_software_frame(page);
    const SoftwareFrame* frame = rt_->renderer.newest_finished_frame();
    const ConversionFiles conversion(options_.input_path, options_.output_path);
    // The open refuses only a regular file it would cut; a pipe or a device
    // that took the output must not get the image after it either.
    const NameTarget target = batch_files().reach(*options_.frame_path, NameUse::replace);
    if (target.identity && conversion.holds(*target.identity)) return false;
    return frame && save_frame_ppm(*frame, *options_.frame_path, &conversion, batch_files());
  }

  const Options& options_;
  HeadlessMessageBoxes& boxes_;
  const WorkProgress& progress_;
  Runtime* rt_ = nullptr;
  ProgressLine* line_ = nullptr;
};

}  // namespace

// On a terminal, work that runs for long shows how far it has come.
void convert_in_program(const Options& options) {
  // These live until the ender leaves the process: this function never returns.
  WorkProgress progress;
  std::optional<ProgressLine> line;
  std::optional<ProgressLineBuffer> reports_through_line;
  std::ostream reports(std::cerr.rdbuf());
  if (os::standard_error_is_terminal()) {
    line.emplace(progress, stderr);
    reports.rdbuf(&reports_through_line.emplace(*line));
  }
  HeadlessMessageBoxes boxes(reports, options.continue_on_error);
  BatchEnder ender(options, boxes, progress);
  if (line) ender.attach(*line);
  const ProgramEntry program_entry = [&progress](Services& services) {
    conversion_run_reporting(services, progress);
  };
  // Never freed: the threads use it until the ender leaves the process.
  auto* program = new InProcessProgram(program_entry, boxes, ender, batch_files());
  ender.attach(program->runtime());
  if (line) line->start();
  program->start();

  program->type_conversion(options.input_keys, options.output_keys);
  // The end under way leaves the process from the display thread.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace stl2wrl
