#include "hosts/batch_many_files.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "hosts/batch_many_inputs.h"
#include "hosts/batch_reports.h"
#include "hosts/batch_scene.h"
#include "hosts/host_os.h"
#include "runtime/frame/os_process.h"
#include "runtime/values/signal_status.h"
#include "runtime/values/terminal_text.h"

namespace stl2wrl {
namespace {

// The first stop signal that reached this process; 0 while none has.
// Written by the signal handler, read by the wait for the children.
std::atomic<int> many_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void note_many_stop_signal(int number) {
  int none = 0;
  many_stop_signal.compare_exchange_strong(none, number);
}

// The arguments that convert `input` to `output` in a process of its own,
// with the options of this run that change a conversion. Its standard error
// is no terminal, so it shows no progress line.
std::vector<std::string> one_conversion(const Options& options, const std::string& input,
                                        const std::string& output) {
  std::vector<std::string> arguments{std::string(kChildOfOption), std::to_string(os::process_id())};
  arguments.insert(arguments.end(), options.passed_on.begin(), options.passed_on.end());
  if (options.scene)
    arguments.insert(arguments.end(), {"--scene", input, "--", output});
  else
    arguments.insert(arguments.end(), {"--", input, output});
  return arguments;
}

// The first line of what a conversion wrote to standard error, without the
// program's name in front, shown safely. A backslash passes as it is, so that
// a line the conversion has made safe already is not escaped twice.
std::string first_line(std::string text) {
  text.erase(std::min(text.find('\n'), text.size()));
  // A Windows child's standard error is text: its lines end "\r\n".
  if (text.ends_with('\r')) text.pop_back();
  const std::string prefix = "stl2wrl-batch: ";
  if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
  const std::string_view whole = text;
  std::string shown;
  std::size_t from = 0;
  for (std::size_t slash; (slash = whole.find('\\', from)) != whole.npos; from = slash + 1)
    shown += terminal_safe(whole.substr(from, slash - from)) + '\\';
  return shown + terminal_safe(whole.substr(from));
}

// The line that tells how the conversion of `input` to `output` ended.
std::string end_line(const std::string& input, const std::string& output, const os::ChildEnd& end) {
  std::ostringstream line;
  line << terminal_safe(input) << ": ";
  if (!end.started) {
    line << "stopped before it started; not converted";
  } else if (end.stopped_by != 0 && end.status >= kSignalStatusBase) {
    line << "stopped; " << terminal_safe(output) << " holds what was written before";
  } else if (end.status == kStatusDone) {
    if (const std::optional<std::string> facets = converted_facets(end.standard_error))
      line << *facets << " facets, ";
    line << std::fixed << std::setprecision(2) << end.seconds << " s";
  } else {
    const std::string why = first_line(end.standard_error);
    line << (why.empty() ? "ended with status " + std::to_string(end.status) : why);
  }
  return line.str();
}

}  // namespace

int convert_many(const Options& options) {
  os::on_stop_signals(note_many_stop_signal);
  std::error_code error;
  std::filesystem::create_directories(utf8_path(*options.out_dir), error);
  if (error) {
    std::cerr << "stl2wrl-batch: cannot make " << terminal_safe(*options.out_dir) << ": "
              << error.message() << '\n';
    return kStatusErrorReported;
  }
  // A scene names its output itself; one that cannot is refused here.
  std::vector<std::string> inputs;
  std::vector<std::string> scene_outputs;
  std::vector<std::vector<std::string>> scene_parts;
  bool all_converted = true;
  for (const std::string& input : options.inputs) {
    if (!options.scene) {
      inputs.push_back(input);
      continue;
    }
    SceneOutput named = scene_output(input, *options.out_dir);
    if (named.error.empty()) {
      inputs.push_back(input);
      scene_outputs.push_back(std::move(named.output));
      scene_parts.push_back(std::move(named.parts));
    } else {
      all_converted = false;
      std::cerr << terminal_safe(input) << ": " << named.error << "; not converted\n";
    }
  }
  ManyFiles files = options.scene ? ManyFiles(inputs, std::move(scene_outputs), scene_parts)
                                  : ManyFiles(inputs, *options.out_dir, chosen_ending(options));
  all_converted = files.choose() && all_converted;

  const std::vector<std::size_t>& taken = files.taken();
  std::vector<std::vector<std::string>> arguments;
  for (const std::size_t i : taken)
    arguments.push_back(one_conversion(options, inputs[i], files.output(i)));
  const int parallel = options.jobs != 0 ? options.jobs : os::processor_count();
  const auto report = [&](std::size_t k, const os::ChildEnd& end) {
    const std::size_t i = taken[k];
    if (end.status != kStatusDone) all_converted = false;
    std::cerr << end_line(inputs[i], files.output(i), end) << '\n' << std::flush;
  };
  os::run_children(os::own_program(), arguments, parallel, report, many_stop_signal);
  if (const int stop = many_stop_signal.load(); stop != 0) return status_for_signal(stop);
  // A line that could not be written leaves its file's fate unknown.
  return all_converted && std::cerr ? kStatusDone : kStatusErrorReported;
}

}  // namespace stl2wrl
