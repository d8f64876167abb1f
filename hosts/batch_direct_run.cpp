#include "hosts/batch_direct_run.h"

#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include "hosts/batch_files.h"
#include "hosts/batch_reports.h"
#include "hosts/host_os.h"
#include "hosts/progress_line.h"
#include "pipeline/direct_writer.h"
#include "runtime/frame/os_process.h"
#include "runtime/frame/process_end.h"

namespace stl2wrl {
namespace {

constexpr auto kStopLookInterval = std::chrono::milliseconds(20);

// Leaves with the stop's status once a stop signal has waited out its
// grace: a writer stuck in the system (a FIFO nobody reads any more) would
// never see the stop. The conversion ending first leaves by its own way.
[[noreturn]] void watch_for_stop() {
  while (noted_stop_signal() == 0) std::this_thread::sleep_for(kStopLookInterval);
  std::this_thread::sleep_for(kStopGrace);
  os::leave_process(signal_status());
}

// The conversion itself; the line, if any, is gone when it returns. On a
// terminal, work that runs for long shows how far it has come.
pipeline::WriteResult write_directly(const Options& options, WorkProgress& progress) {
  // A size limit or a reader gone is then a write that fails, with a message.
  os::ignore_write_signals();
  os::on_stop_signals(note_stop_signal);
  std::thread(watch_for_stop).detach();
  std::optional<ProgressLine> line;
  if (os::standard_error_is_terminal()) line.emplace(progress, stderr).start();
  pipeline::WriteOptions writer = options.writer;
  writer.progress = &progress;
  writer.stop_signal = &noted_stop_signal_word();
  writer.finite_only = true;  // no VRML reader takes an infinity or a NaN
  if (options.assemble)
    return pipeline::convert_assembly(batch_files(), options.parts, options.output_path, writer);
  return pipeline::write_vrml(batch_files(), options.input_path, options.output_path, writer);
}

}  // namespace

void convert_directly(const Options& options) {
  WorkProgress progress;
  const pipeline::WriteResult result = write_directly(options, progress);
  // Stopped: the output holds the whole lines written so far; leave as the
  // signal would have, without waiting on the watcher.
  if (result.stopped_by != 0) os::leave_process(signal_status());
  if (!result.ok) {
    std::cerr << "stl2wrl-batch: " << result.error << '\n';
    if (options.writer.form == pipeline::StlForm::binary && !options.assemble)
      hint_at_text_stl(options.input_path);
    exit_now(kStatusErrorReported);
  }
  if (options.parent) tell_converted(progress);
  exit_now(kStatusDone);
}

}  // namespace stl2wrl
