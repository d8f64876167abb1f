#include "hosts/batch_options.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "hosts/batch_reports.h"
#include "hosts/batch_typing.h"
#include "runtime/values/terminal_text.h"

namespace stl2wrl {
namespace {

// More processes at once than any machine here has processors, but bounded.
constexpr int kMostJobs = 256;
// KiCad reads VRML at one unit to 0.1 inch: 1 / 2.54 of a millimetre.
constexpr float kMillimetresToKicad = 0.3937008f;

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

}  // namespace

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

}  // namespace stl2wrl
