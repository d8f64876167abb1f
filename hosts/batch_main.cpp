// stl2wrl-batch: the same program on a host without a window. It types the
// two file names at the prompts as a person would, answers error reports from
// the command line's choice, and presses a key at the closing prompt.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <initializer_list>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "converter/conversion_run.h"
#include "hosts/batch_typing.h"
#include "hosts/host_os.h"
#include "hosts/progress_line.h"
#include "pipeline/direct_writer.h"
#include "runtime/files/os_file.h"
#include "runtime/frame/frame_file.h"
#include "runtime/frame/in_process_program.h"
#include "runtime/frame/message_box.h"
#include "runtime/frame/os_process.h"
#include "runtime/frame/process_end.h"
#include "runtime/values/terminal_text.h"
#include "runtime/values/signal_status.h"

namespace stl2wrl {
namespace {

constexpr int kStatusDone = 0;
constexpr int kStatusErrorReported = 1;
constexpr int kStatusUsage = 2;
constexpr int kStatusFatal = 3;
// More processes at once than any machine here has processors, but bounded.
constexpr int kMostJobs = 256;
// KiCad reads VRML at one unit to 0.1 inch: 1 / 2.54 of a millimetre.
constexpr float kMillimetresToKicad = 0.3937008f;
// Internal, not in the usage text: the first argument of each conversion
// --out-dir starts as a process of its own, naming the process that started
// it, so that the conversion ends when that process is gone.
constexpr const char* kChildOfOption = "--child-of";
// What such a conversion adds to its standard error when it has converted:
// how many facets it converted, for the line that tells of its file.
constexpr std::string_view kConvertedNote = "stl2wrl-batch: facets converted: ";

constexpr const char* kUsage =
    "usage: stl2wrl-batch [--continue] [--screen] [--frame FILE.ppm] INPUT OUTPUT\n"
    "       stl2wrl-batch [--continue] [-j N] --out-dir DIR INPUT...\n"
    "\n"
    "Converts the binary STL file INPUT into the VRML 2.0 file OUTPUT by typing\n"
    "both names at the program's prompts. Relative names are resolved against\n"
    "the current directory.\n"
    "\n"
    "  --continue      answer Yes to error reports (the default is No)\n"
    "  --screen        print the final screen (25 lines) to standard output\n"
    "  --frame FILE    write the final screen image as a binary PPM\n"
    "  --scale S       write \"scale S S S\" in the Transform; S above 0\n"
    "  --kicad         --scale 0.3937008: millimetres to KiCad's units of 0.1 inch\n"
    "  --color R,G,B   the diffuse colour, each part from 0 to 1\n"
    "  --facet-colors  carry the colour each facet's attribute word holds\n"
    "  --weld          write each distinct vertex once\n"
    "  --text-stl      read a file that starts with \"solid\" and is not a\n"
    "                  consistent binary file as text STL\n"
    "  --exact         write each number as the shortest text that reads back\n"
    "                  as the same single-precision value\n"
    "  --out-dir DIR   convert each INPUT to DIR/<name>.wrl, each in a process of\n"
    "                  its own, and write one line per file to standard error\n"
    "  -j N            convert N files at once (default: the number of processors)\n"
    "  --version       show the version\n"
    "  --help          show this text\n"
    "\n"
    "The options from --scale to --exact change the output: the file is then\n"
    "converted directly, without the program's prompts, screen or reports.\n"
    "\n"
    "Each error report is written to standard error on one line.\n"
    "Exit status: 0 done, 1 an error was reported, 2 usage error, 3 fatal error.\n"
    "A stop signal (SIGHUP, SIGINT, SIGTERM) ends the run with 128 + its number.\n"
    "With --out-dir: 0 when every file converted, 1 when any reported an error.\n";

struct Options {
  bool continue_on_error = false;
  bool screen = false;
  std::optional<std::string> frame_path;
  std::string input_path;
  std::string output_path;
  std::string input_keys;
  std::string output_keys;
  // Options that change the output send the file through the direct writer.
  bool direct = false;
  pipeline::WriteOptions writer;
  // Many files: each input goes to out_dir/<name>.wrl.
  std::optional<std::string> out_dir;
  int jobs = 0;  // 0: one per processor
  std::vector<std::string> inputs;
  // The options a conversion of one of the many files repeats, as given.
  std::vector<std::string> passed_on;
  // In a conversion --out-dir started: the process that started it.
  std::optional<std::uint64_t> parent;
};

// After --help or --version: a text that could not be written is a failure.
[[noreturn]] void exit_after_standard_output() {
  if (!std::cout.flush()) {
    std::cerr << "stl2wrl-batch: cannot write to standard output\n";
    std::exit(kStatusErrorReported);
  }
  std::exit(kStatusDone);
}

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

// The two files of one conversion; the program's run types their names.
void set_files(Options& options, const std::string& input, const std::string& output) {
  options.input_path = input;
  options.output_path = output;
  if (options.direct) return;
  options.input_keys = keys_for(input, "input");
  options.output_keys = keys_for(output, "output");
}

int parse_jobs(const std::string& text) {
  char* end = nullptr;
  const long jobs = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || jobs < 1 || jobs > kMostJobs) {
    usage_error("-j needs a number from 1 to " + std::to_string(kMostJobs));
  }
  return static_cast<int>(jobs);
}

// The process named after --child-of.
std::uint64_t parse_process(const std::string& text) {
  char* end = nullptr;
  const unsigned long long process = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') usage_error(std::string(kChildOfOption) + " needs a process");
  return process;
}

// An argument quoted in a usage error, cut to a word and shown safely.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  out += terminal_safe(text, kQuotedWordBytes);
  out += '"';
  return out;
}

float parse_number(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value)) {
    usage_error(option + " needs a number, not " + quoted(text));
  }
  return value;
}

// A scale of zero or below makes no shape, and a minus sign would run into
// the word before it on the scale line.
float parse_scale(const std::string& text) {
  const float scale = parse_number("--scale", text);
  if (!(scale > 0)) usage_error("--scale needs a number above 0, not " + quoted(text));
  return scale;
}

pipeline::Rgb parse_color(const std::string& text) {
  std::array<float, 3> parts{};
  std::size_t from = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t comma = i + 1 < parts.size() ? text.find(',', from) : text.size();
    if (comma == std::string::npos) usage_error("--color needs R,G,B");
    parts[i] = parse_number("--color", text.substr(from, comma - from));
    if (parts[i] < 0 || parts[i] > 1) usage_error("--color parts go from 0 to 1");
    from = comma + 1;
  }
  return {parts[0], parts[1], parts[2]};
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
      exit_after_standard_output();
    } else if (arg == "--version") {
      std::cout << "stl2wrl-batch " << STL2WRL_VERSION << '\n';
      exit_after_standard_output();
    } else if (arg == "--continue") {
      options.continue_on_error = true;
      options.passed_on.push_back(arg);
    } else if (arg == "--screen") {
      options.screen = true;
    } else if (arg == "--frame") {
      if (++i == argc) usage_error("--frame needs a file name");
      options.frame_path = argv[i];
    } else if (arg == "--scale") {
      if (++i == argc) usage_error("--scale needs a number");
      options.writer.scale = parse_scale(argv[i]);
      options.direct = true;
      options.passed_on.insert(options.passed_on.end(), {arg, argv[i]});
    } else if (arg == "--kicad") {
      options.writer.scale = kMillimetresToKicad;
      options.direct = true;
      options.passed_on.push_back(arg);
    } else if (arg == "--color") {
      if (++i == argc) usage_error("--color needs R,G,B");
      options.writer.diffuse = parse_color(argv[i]);
      options.direct = true;
      options.passed_on.insert(options.passed_on.end(), {arg, argv[i]});
    } else if (arg == "--facet-colors") {
      options.writer.facet_colors = true;
      options.direct = true;
      options.passed_on.push_back(arg);
    } else if (arg == "--weld") {
      options.writer.weld = true;
      options.direct = true;
      options.passed_on.push_back(arg);
    } else if (arg == "--text-stl") {
      options.writer.form = pipeline::StlForm::detect;
      options.direct = true;
      options.passed_on.push_back(arg);
    } else if (arg == "--exact") {
      options.writer.exact = true;
      options.direct = true;
      options.passed_on.push_back(arg);
    } else if (arg == kChildOfOption) {
      if (++i == argc) usage_error(std::string(kChildOfOption) + " needs a process");
      options.parent = parse_process(argv[i]);
    } else if (arg == "--out-dir") {
      if (++i == argc) usage_error("--out-dir needs a folder");
      options.out_dir = argv[i];
    } else if (arg == "-j") {
      if (++i == argc) usage_error("-j needs a number");
      options.jobs = parse_jobs(argv[i]);
    } else {
      usage_error("unknown option " + terminal_safe(arg, kQuotedWordBytes));
    }
  }
  if (options.direct && (options.screen || options.frame_path || options.continue_on_error)) {
    usage_error("--screen, --frame and --continue belong to the program's run, which the "
                "options that change the output do not use");
  }
  if (options.out_dir) {
    if (names.empty()) usage_error("expected at least one INPUT with --out-dir");
    if (options.screen || options.frame_path) {
      usage_error("--screen and --frame show one conversion; --out-dir makes many");
    }
    options.inputs = names;
    return options;
  }
  if (options.jobs != 0) usage_error("-j goes with --out-dir");
  if (names.size() != 2) usage_error("expected INPUT and OUTPUT");
  set_files(options, names[0], names[1]);
  return options;
}

// After a binary reading failed: a text STL file read without --text-stl.
void hint_at_text_stl(const std::string& input_path) {
  if (pipeline::looks_like_text_stl(input_path) && pipeline::text_stl_reader_takes(input_path)) {
    std::cerr << "stl2wrl-batch: " << terminal_safe(input_path)
              << " looks like a text STL file; --text-stl reads it\n";
  }
}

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
    for (const NameTarget& file : {system_files().reach(input, NameUse::open),
                                   system_files().reach(output, NameUse::replace)}) {
      if (file.identity) identities_.push_back(*file.identity);
    }
  }
  bool holds(const FileIdentity& file) const override {
    return std::find(identities_.begin(), identities_.end(), file) != identities_.end();
  }

 private:
  std::vector<FileIdentity> identities_;
};

// A conversion that --out-dir started tells it how many facets it converted.
void tell_converted(const Options& options, const WorkProgress& progress) {
  if (options.parent)
    std::cerr << kConvertedNote << progress.facets.load(std::memory_order_relaxed) << '\n';
}

// Gives each end its status; an orderly end first leaves the final screen
// where the options asked for it.
class BatchEnder final : public ProcessEnder {
 public:
  BatchEnder(const Options& options, HeadlessMessageBoxes& boxes)
      : options_(options), boxes_(boxes) {}
  void attach(Runtime& rt) { rt_ = &rt; }
  void attach(ProgressLine& line) { line_ = &line; }
  void attach(const WorkProgress& progress) { progress_ = &progress; }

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
    if (status == kStatusDone && progress_) tell_converted(options_, *progress_);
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
    const NameTarget target = system_files().reach(*options_.frame_path, NameUse::replace);
    if (target.identity && conversion.holds(*target.identity)) return false;
    return frame && save_frame_ppm(*frame, *options_.frame_path, &conversion);
  }

  const Options& options_;
  HeadlessMessageBoxes& boxes_;
  Runtime* rt_ = nullptr;
  ProgressLine* line_ = nullptr;
  const WorkProgress* progress_ = nullptr;
};

// A writer stuck in the system (a FIFO nobody reads any more) would never
// see the stop: after this long the process leaves without it.
constexpr auto kStopGrace = std::chrono::seconds(1);
constexpr auto kStopLookInterval = std::chrono::milliseconds(20);

// Leaves with the stop's status once a stop signal has waited out its
// grace; the conversion ending first leaves by its own way.
[[noreturn]] void watch_for_stop() {
  while (noted_stop_signal() == 0) std::this_thread::sleep_for(kStopLookInterval);
  std::this_thread::sleep_for(kStopGrace);
  os::leave_process(signal_status());
}

// Converts without the program; the line, if any, is gone when it returns.
pipeline::WriteResult convert_directly(const Options& options, bool show_progress,
                                       WorkProgress& progress) {
  // A size limit or a reader gone is then a write that fails, with a message.
  os::ignore_write_signals();
  os::on_stop_signals(note_stop_signal);
  std::thread(watch_for_stop).detach();
  std::optional<ProgressLine> line;
  if (show_progress) line.emplace(progress, stderr).start();
  pipeline::WriteOptions writer = options.writer;
  writer.progress = &progress;
  writer.stop_signal = &noted_stop_signal_word();
  writer.finite_only = true;  // no VRML reader takes an infinity or a NaN
  return pipeline::write_vrml(options.input_path, options.output_path, writer);
}

// One conversion in this process; the ender leaves with its status. On a
// terminal, work that runs for long shows how far it has come.
[[noreturn]] void convert_one(const Options& options) {
  const bool show_progress = os::standard_error_is_terminal();
  if (options.direct) {
    WorkProgress progress;
    const pipeline::WriteResult result = convert_directly(options, show_progress, progress);
    // Stopped: the output holds the whole lines written so far; leave as the
    // signal would have, without waiting on the watcher.
    if (result.stopped_by != 0) os::leave_process(signal_status());
    if (!result.ok) {
      std::cerr << "stl2wrl-batch: " << result.error << '\n';
      if (options.writer.form == pipeline::StlForm::binary) hint_at_text_stl(options.input_path);
    }
    if (result.ok) tell_converted(options, progress);
    exit_now(result.ok ? kStatusDone : kStatusErrorReported);
  }
  // These live until the ender leaves the process: this function never returns.
  WorkProgress progress;
  std::optional<ProgressLine> line;
  std::optional<ProgressLineBuffer> reports_through_line;
  std::ostream reports(std::cerr.rdbuf());
  if (show_progress) {
    line.emplace(progress, stderr);
    reports.rdbuf(&reports_through_line.emplace(*line));
  }
  HeadlessMessageBoxes boxes(reports, options.continue_on_error);
  BatchEnder ender(options, boxes);
  ender.attach(progress);
  if (line) ender.attach(*line);
  const ProgramEntry program_entry = [&progress](Services& services) {
    conversion_run_reporting(services, progress);
  };
  // Never freed: the threads use it until the ender leaves the process.
  auto* program = new InProcessProgram(program_entry, boxes, ender);
  ender.attach(program->runtime());
  if (line) line->start();
  program->start();

  program->type_conversion(options.input_keys, options.output_keys);
  // The end under way leaves the process from the display thread.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// A name as a path: names are UTF-8 (on Windows the arguments arrive so),
// and a path made of plain chars would read them in the C locale's bytes
// there. On other systems the bytes pass as they are.
std::filesystem::path utf8_path(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// DIR/<name>.wrl: the input's file name without its last extension. Joined
// with '/' on every system (Windows takes it too), so the lines that name it
// read the same on both, without a joining backslash shown doubled.
std::string output_for(const std::string& out_dir, const std::string& input) {
  const std::filesystem::path name = utf8_path(input).filename();
  const std::u8string joined = (utf8_path(out_dir) / name.stem()).generic_u8string();
  return std::string(joined.begin(), joined.end()) + ".wrl";
}

// The facets a conversion told it converted, from what it wrote to standard
// error; none when it did not tell.
std::optional<std::string> converted_facets(const std::string& said) {
  const std::size_t note = said.rfind(kConvertedNote);
  if (note == std::string::npos || (note != 0 && said[note - 1] != '\n')) return std::nullopt;
  const std::size_t from = note + kConvertedNote.size();
  const std::size_t end = said.find_first_of("\r\n", from);
  std::string count = said.substr(from, end == std::string::npos ? end : end - from);
  if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return count;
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

// A file's identity as a key of the maps below.
using FileKey = std::pair<std::uint64_t, std::uint64_t>;

FileKey key_of(const FileIdentity& file) { return {file.device, file.inode}; }

// The inputs of many conversions, each with its output, and those of them
// that may convert. Each name is found as its conversion's open finds it.
class ManyFiles {
 public:
  explicit ManyFiles(const Options& options) : inputs_(options.inputs) {
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
      input_files_.push_back(system_files().reach(inputs_[i], NameUse::open));
      if (input_files_[i].identity) input_with_.emplace(key_of(*input_files_[i].identity), i);
      outputs_.push_back(output_for(*options.out_dir, inputs_[i]));
      output_files_.push_back(system_files().reach(outputs_.back(), NameUse::replace));
    }
  }

  // Takes each input that may convert and writes a line for each other one,
  // all before any conversion starts; false when any was refused.
  bool choose() {
    bool all_taken = true;
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
      const std::string why = refusal(i);
      if (why.empty()) {
        take(i);
      } else {
        all_taken = false;
        std::cerr << terminal_safe(inputs_[i]) << ": " << why << "; not converted\n";
      }
    }
    return all_taken;
  }

  const std::vector<std::size_t>& taken() const { return taken_; }
  const std::string& output(std::size_t i) const { return outputs_[i]; }

 private:
  // Why input `i` may not convert; empty when it may. A FIFO or a device
  // could hold the run for ever; an output that is an input, or that another
  // conversion writes, would be lost or mixed.
  std::string refusal(std::size_t i) const {
    if (input_files_[i].kind == FileKind::other) return "not a regular file";
    const std::string shown_output = terminal_safe(outputs_[i]);
    const NameTarget& output = output_files_[i];
    std::optional<std::size_t> writer_before;
    if (output.identity) {
      const auto input = input_with_.find(key_of(*output.identity));
      if (input != input_with_.end()) {
        if (input->second == i) return shown_output + " is this input";
        return shown_output + " is the input " + terminal_safe(inputs_[input->second]);
      }
      const auto written = output_file_.find(key_of(*output.identity));
      if (written != output_file_.end()) writer_before = written->second;
    }
    const auto placed = output_at_.find(output.place);
    if (placed != output_at_.end()) writer_before = placed->second;
    if (writer_before)
      return shown_output + " is also the output of " + terminal_safe(inputs_[*writer_before]);
    return {};
  }

  void take(std::size_t i) {
    taken_.push_back(i);
    output_at_.emplace(output_files_[i].place, i);
    if (output_files_[i].identity) output_file_.emplace(key_of(*output_files_[i].identity), i);
  }

  const std::vector<std::string>& inputs_;
  std::vector<NameTarget> input_files_;
  std::vector<std::string> outputs_;
  std::vector<NameTarget> output_files_;
  std::map<FileKey, std::size_t> input_with_;     // the first input that is each file
  std::map<std::string, std::size_t> output_at_;  // taken outputs by where they lead
  std::map<FileKey, std::size_t> output_file_;    // taken outputs that exist, by file
  std::vector<std::size_t> taken_;
};

// The arguments that convert `input` to `output` in a process of its own,
// with the options of this run that change a conversion. Its standard error
// is no terminal, so it shows no progress line.
std::vector<std::string> one_conversion(const Options& options, const std::string& input,
                                        const std::string& output) {
  std::vector<std::string> arguments{kChildOfOption, std::to_string(os::process_id())};
  arguments.insert(arguments.end(), options.passed_on.begin(), options.passed_on.end());
  arguments.insert(arguments.end(), {"--", input, output});
  return arguments;
}

// The first stop signal that reached this process; 0 while none has.
// Written by the signal handler, read by the wait for the children.
std::atomic<int> many_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void note_many_stop_signal(int number) {
  int none = 0;
  many_stop_signal.compare_exchange_strong(none, number);
}

// Many conversions, each in a process of its own so that one file cannot
// harm another; one line per file on standard error as each ends. A stop
// signal is passed on to the running conversions and ends the run.
int convert_many(const Options& options) {
  os::on_stop_signals(note_many_stop_signal);
  std::error_code error;
  std::filesystem::create_directories(utf8_path(*options.out_dir), error);
  if (error) {
    std::cerr << "stl2wrl-batch: cannot make " << terminal_safe(*options.out_dir) << ": "
              << error.message() << '\n';
    return kStatusErrorReported;
  }
  ManyFiles files(options);
  bool all_converted = files.choose();

  const auto report = [&](std::size_t i, const os::ChildEnd& end) {
    std::ostringstream line;
    line << terminal_safe(options.inputs[i]) << ": ";
    if (end.status != kStatusDone) all_converted = false;
    if (!end.started) {
      line << "stopped before it started; not converted";
    } else if (end.stopped_by != 0 && end.status >= kSignalStatusBase) {
      line << "stopped; " << terminal_safe(files.output(i)) << " holds what was written before";
    } else if (end.status == kStatusDone) {
      if (const std::optional<std::string> facets = converted_facets(end.standard_error))
        line << *facets << " facets, ";
      line << std::fixed << std::setprecision(2) << end.seconds << " s";
    } else {
      const std::string why = first_line(end.standard_error);
      line << (why.empty() ? "ended with status " + std::to_string(end.status) : why);
    }
    std::cerr << line.str() << '\n' << std::flush;
  };

  const std::vector<std::size_t>& taken = files.taken();
  std::vector<std::vector<std::string>> arguments;
  for (const std::size_t i : taken)
    arguments.push_back(one_conversion(options, options.inputs[i], files.output(i)));
  const int parallel = options.jobs != 0 ? options.jobs : os::processor_count();
  os::run_children(
      os::own_program(), arguments, parallel,
      [&](std::size_t k, const os::ChildEnd& end) { report(taken[k], end); }, many_stop_signal);
  if (const int stop = many_stop_signal.load(); stop != 0) return status_for_signal(stop);
  // A line that could not be written leaves its file's fate unknown.
  return all_converted && std::cerr ? kStatusDone : kStatusErrorReported;
}

}  // namespace
}  // namespace stl2wrl

int main(int argc, char** argv) {
  using namespace stl2wrl;
  os::open_missing_standard_streams();
  // Memory that runs out before the runtime exists takes the same fatal end.
  HeadlessMessageBoxes early_boxes(std::cerr, false);
  ExitWithStatus early_end(kStatusFatal);
  const LackOfMemoryEnd lack_of_memory(early_boxes, early_end);
  const Options options = parse_options(argc, argv);
  if (options.parent) os::end_with_parent(*options.parent);
  if (options.out_dir) return convert_many(options);
  convert_one(options);
}
