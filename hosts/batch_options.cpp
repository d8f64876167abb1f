#include "hosts/batch_options.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "hosts/batch_option_values.h"
#include "hosts/batch_reports.h"
#include "hosts/batch_scene.h"
#include "hosts/batch_typing.h"
#include "pipeline/kicad_materials.h"
#include "runtime/files/standard_streams.h"
#include "runtime/values/terminal_text.h"

namespace stl2wrl {
namespace {

// The usage text indents each option's name by kHelpIndent and starts its
// help kHelpColumn further on, past the longest name with its argument; a
// help line that goes on starts there too. A name too long to leave
// kHelpGap before the column has its help start on the next line.
constexpr std::size_t kHelpIndent = 2;
constexpr std::size_t kHelpColumn = 16;
constexpr std::size_t kHelpGap = 2;
// A format's name and its ending each take this many columns of its line.
constexpr std::size_t kFormatColumn = 8;

// Where an option reaches, which says where else it goes.
enum class Reach {
  this_run,    // this process alone: the conversions --out-dir starts do not repeat it
  conversion,  // every conversion: --out-dir repeats it for each file
  output,      // changes the output, so the file goes through the direct writer; repeated too
  part,        // the same, for the one PART (or INPUT) that follows it
};

// What follows an option on the command line; none when `needed` is empty.
struct Argument {
  std::string_view shown;   // its name in the usage text: "S"
  std::string_view needed;  // what it must be: "--scale needs a number"
  bool taken() const { return !needed.empty(); }
};

constexpr Argument kNoArgument{};
constexpr Argument takes(std::string_view shown, std::string_view needed) {
  return {shown, needed};
}

// One option. `set` checks the argument, a usage error when it is wrong, and
// sets what the option sets; an option without an argument gets "".
struct Option {
  std::string_view name;
  Argument argument;
  Reach reach;
  void (*set)(Options& options, const std::string& argument);
  std::string_view help;  // its text in the usage, '\n' between its lines; none: not shown
};

const std::string& usage_text();

// After --help or --version: a text that could not be written is a failure.
[[noreturn]] void exit_after_standard_output() {
  if (!std::cout.flush()) {
    std::cerr << "stl2wrl-batch: cannot write to standard output\n";
    std::exit(kStatusErrorReported);
  }
  std::exit(kStatusDone);
}

// While a scene's key is set: where it stands, "FILE:LINE:COLUMN". Its
// check's error then names the key's place, and the scene is the input that
// was wrong, not the command line.
std::string scene_place;


// Each material on a line: its name and its six fields.
[[noreturn]] void list_materials() {
  constexpr std::size_t kNameColumn = 18;
  const auto triple = [](const pipeline::Rgb& colour) {
    std::ostringstream text;
    text << colour.red << ' ' << colour.green << ' ' << colour.blue;
    return text.str();
  };
  for (const pipeline::KicadMaterial& material : pipeline::kicad_materials()) {
    std::string name(material.name);
    name.append(name.size() < kNameColumn ? kNameColumn - name.size() : 1, ' ');
    std::cout << name << "diffuseColor " << triple(material.diffuse) << "  emissiveColor "
              << triple(material.emissive) << "  specularColor " << triple(material.specular)
              << "  ambientIntensity " << material.ambient_intensity << "  shininess "
              << material.shininess << "  transparency " << material.transparency << '\n';
  }
  exit_after_standard_output();
}

// In the order of the usage text.
constexpr Option kOptions[] = {
    {"--continue", kNoArgument, Reach::conversion,
     [](Options& o, const std::string&) { o.continue_on_error = true; },
     "answer Yes to error reports (the default is No)"},
    {"--screen", kNoArgument, Reach::this_run,
     [](Options& o, const std::string&) { o.screen = true; },
     "print the final screen (25 lines) to standard output"},
    {"--frame", takes("FILE", "a file name"), Reach::this_run,
     [](Options& o, const std::string& file) { o.frame_path = file; },
     "write the final screen image as a binary PPM"},
    {"--scale", takes("S", "a number"), Reach::output,
     [](Options& o, const std::string& s) { o.writer.scale = scale_from(s); },
     "write \"scale S S S\" in the Transform; S above 0"},
    {"--kicad", kNoArgument, Reach::output,
     [](Options& o, const std::string&) {
       o.writer.placement.kicad = true;
       o.writer.weld = true;  // KiCad smooths only across shared points
     },
     "write in KiCad's unit of 0.1 inch (millimetres: scale\n0.3937008), and weld as --weld does"},
    {"--units", takes("UNIT", "a unit"), Reach::output,
     [](Options& o, const std::string& unit) { o.writer.placement.unit = unit_from(unit); },
     "the STL's unit: mm (the default), cm, m, in or mil; the\noutput is in millimetres (or "
     "KiCad's unit)"},
    {"--up", takes("AXIS", "an axis"), Reach::output,
     [](Options& o, const std::string& axis) { o.writer.placement.up = up_from(axis); },
     "the STL's up axis: +z (the default), -z, +y, -y, +x or -x;\nthe output is Z-up"},
    {"--rotate", takes("X,Y,Z", "X,Y,Z"), Reach::output,
     [](Options& o, const std::string& xyz) {
       o.writer.placement.rotate_degrees = triple_from("--rotate", "X,Y,Z", xyz);
     },
     "turn by X degrees about x, then Y about y, then Z about z\n(after the up axis)"},
    {"--center", kNoArgument, Reach::output,
     [](Options& o, const std::string&) { o.writer.placement.center = true; },
     "move the bounding box's centre to x = y = 0"},
    {"--ground", kNoArgument, Reach::output,
     [](Options& o, const std::string&) { o.writer.placement.ground = true; },
     "move the bounding box's lowest z to 0"},
    {"--translate", takes("X,Y,Z", "X,Y,Z"), Reach::output,
     [](Options& o, const std::string& xyz) {
       o.writer.placement.translate = triple_from("--translate", "X,Y,Z", xyz);
     },
     "move by X,Y,Z in output units, after everything else"},
    {"--crease", takes("RADIANS", "a number"), Reach::output,
     [](Options& o, const std::string& angle) { o.writer.crease_angle = crease_from(angle); },
     "the face set's creaseAngle, from 0 to pi (default 0.5)"},
    {"--viewpoint", kNoArgument, Reach::output,
     [](Options& o, const std::string&) { o.writer.placement.viewpoint = true; },
     "add a Viewpoint that frames the whole model"},
    {"--color", takes("R,G,B", "R,G,B"), Reach::part,
     [](Options& o, const std::string& rgb) { o.next_part.diffuse = color_from(rgb); },
     "the diffuse colour, each part from 0 to 1"},
    {"--material", takes("NAME", "a material's name"), Reach::part,
     [](Options& o, const std::string& name) { o.next_part.material = material_from(name); },
     "KiCad's material NAME (any letter case; --materials lists\nthem), written with all six "
     "fields and DEF NAME"},
    {"--transparency", takes("T", "a number"), Reach::part,
     [](Options& o, const std::string& t) { o.next_part.transparency = transparency_from(t); },
     "the material's transparency, from 0 to 1"},
    {"--name", takes("NAME", "a name"), Reach::part,
     [](Options& o, const std::string& name) { o.next_part.name = part_name_from(name); },
     "the shape's DEF name (made a valid one, once in the file);\nin an assembly the default "
     "is the file's base name"},
    {"--facet-colors", kNoArgument, Reach::output,
     [](Options& o, const std::string&) { o.writer.facet_colors = true; },
     "carry the colour each facet's attribute word holds"},
    {"--weld", kNoArgument, Reach::output,
     [](Options& o, const std::string&) { o.writer.weld = true; },
     "write each distinct vertex once"},
    {"--text-stl", kNoArgument, Reach::output,
     [](Options& o, const std::string&) { o.writer.form = pipeline::StlForm::detect; },
     "read a file that starts with \"solid\" and is not a\nconsistent binary file as text STL"},
    {"--exact", kNoArgument, Reach::output,
     [](Options& o, const std::string&) { o.writer.exact = true; },
     "write each number as the shortest text that reads back\nas the same single-precision value"},
    // Not an output option: the program writes its own format, .wrl, as it is.
    {"--format", takes("NAME", "a format name"), Reach::conversion,
     [](Options& o, const std::string& name) { o.writer.format = format_from(name); },
     "write OUTPUT in the format NAME (below), whatever its name\nends with"},
    {"--out-dir", takes("DIR", "a folder"), Reach::this_run,
     [](Options& o, const std::string& folder) { o.out_dir = folder; },
     "convert each INPUT to DIR/<name>.wrl (or the ending of\n--format), each in a process of "
     "its own, and write one line\nper file to standard error"},
    {"--assemble", takes("OUTPUT", "an output file"), Reach::this_run,
     [](Options& o, const std::string& output) {
       if (o.assemble) usage_error("--assemble makes one OUTPUT: give it once");
       o.assemble = true;
       o.direct = true;
       o.output_path = output;
     },
     "write every PART that follows as a shape of its own in\nOUTPUT (see Assemblies below)"},
    {"--materials", kNoArgument, Reach::this_run,
     [](Options&, const std::string&) { list_materials(); },
     "list KiCad's materials with their six fields"},
    {"--scene", takes("FILE", "a scene file"), Reach::this_run,
     [](Options& o, const std::string& file) { o.scene = file; },
     "make the assembly the JSON scene FILE describes (see Scene\nfiles below); "
     "with --out-dir, each name that follows is\na scene too"},
    {"-j", takes("N", "a number"), Reach::this_run,
     [](Options& o, const std::string& n) { o.jobs = jobs_from(n); },
     "convert N files at once (default: the number of processors)"},
    {"--version", kNoArgument, Reach::this_run,
     [](Options&, const std::string&) {
       std::cout << "stl2wrl-batch " << STL2WRL_VERSION << '\n';
       exit_after_standard_output();
     },
     "show the version"},
    {"--help", kNoArgument, Reach::this_run,
     [](Options&, const std::string&) {
       std::cout << usage_text();
       exit_after_standard_output();
     },
     "show this text"},
    {kChildOfOption, takes("PROCESS", "a process"), Reach::this_run,
     [](Options& o, const std::string& process) { o.parent = process_from(process); }, ""},
};

// One option's lines in the usage text.
std::string help_lines(const Option& option) {
  std::string text(kHelpIndent, ' ');
  text += option.name;
  if (option.argument.taken()) text.append(" ").append(option.argument.shown);
  const std::size_t column = kHelpIndent + kHelpColumn;
  if (text.size() + kHelpGap > column) {
    text += '\n';
    text.append(column, ' ');
  } else {
    text.append(column - text.size(), ' ');
  }
  for (const char c : option.help) {
    text += c;
    if (c == '\n') text.append(column, ' ');
  }
  text += '\n';
  return text;
}

// "  wrz     .wrz     VRML 2.0, gzipped"
std::string format_line(const pipeline::OutputFormat& format) {
  std::string line(kHelpIndent, ' ');
  line.append(format.name).append(kFormatColumn - format.name.size(), ' ');
  line.append(format.ending).append(kFormatColumn - format.ending.size(), ' ');
  return line.append(format.title).append("\n");
}

// Made on first use, not before main: memory that runs out then has no
// orderly end yet.
const std::string& usage_text() {
  static const std::string text = [] {
    std::string usage =
        "usage: stl2wrl-batch [--continue] [--screen] [--frame FILE.ppm] INPUT OUTPUT\n"
        "       stl2wrl-batch [--continue] [-j N] --out-dir DIR INPUT...\n"
        "       stl2wrl-batch [options] --assemble OUTPUT [part options] PART...\n"
        "       stl2wrl-batch --scene SCENE.json [OUTPUT]\n"
        "       stl2wrl-batch [-j N] --out-dir DIR --scene SCENE.json...\n"
        "       stl2wrl-batch --materials\n"
        "\n"
        "Converts the binary STL file INPUT into the VRML 2.0 file OUTPUT by typing\n"
        "both names at the program's prompts. Relative names are resolved against\n"
        "the current directory. INPUT - reads standard input, OUTPUT - writes to\n"
        "standard output (./- is a file named -).\n"
        "\n";
    for (const Option& option : kOptions)
      if (!option.help.empty()) usage += help_lines(option);
    usage +=
        "\n"
        "The options from --scale to --exact change the output: the file is then\n"
        "converted directly, without the program's prompts, screen or reports.\n"
        "The placement (--units to --translate) is written as the Transform's\n"
        "scale, rotation and translation, so the points stay the STL's own;\n"
        "--center and --ground take the box after the units, the up axis and\n"
        "--rotate, of every part together in an assembly.\n"
        "So is every OUTPUT in another format than the program's, chosen by its\n"
        "ending or by --format NAME; an ending not listed gets the first:\n";
    for (const pipeline::OutputFormat& format : pipeline::output_formats())
      usage += format_line(format);
    usage +=
        "\n"
        "Assemblies: each PART after --assemble OUTPUT is a shape of its own in\n"
        "OUTPUT, in any format. The part options --color, --material,\n"
        "--transparency and --name apply to the PART that follows them (before a\n"
        "single INPUT, to it; with --out-dir, to every file); the other output\n"
        "options and --format go before --assemble and apply to every part. Each\n"
        "part's material is written in its shape with all six fields; a material\n"
        "used again gets its name with \"_2\", \"_3\"... after it.\n"
        "\n"
        "Scene files: a JSON object whose keys are the output options and --format\n"
        "without their dashes, \"output\" and \"parts\": a list of objects, each\n"
        "with a \"file\" and the part options. true gives an option without an\n"
        "argument; a number, a string or a list of them (joined by commas) is the\n"
        "argument. Names are relative to the scene's folder; OUTPUT, when given,\n"
        "replaces \"output\". With --out-dir each output is DIR/ and the file\n"
        "name of \"output\", or of the scene with its format's ending.\n"
        "\n"
        "Each error report is written to standard error on one line.\n"
        "Exit status: 0 done, 1 an error was reported, 2 usage error, 3 fatal error.\n"
        "A stop signal (SIGHUP, SIGINT, SIGTERM) ends the run with 128 + its number.\n"
        "With --out-dir: 0 when every file converted, 1 when any reported an error.\n";
    return usage;
  }();
  return text;
}

// A word that is no option: one that does not start with '-', or "-" alone.
bool is_name(const std::string& arg) {
  return arg.empty() || arg[0] != '-' || arg == "-";
}

const Option& option_named(const std::string& arg) {
  const auto* option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                    [&](const Option& row) { return row.name == arg; });
  if (option == std::end(kOptions))
    usage_error("unknown option " + terminal_safe(arg, kQuotedWordBytes));
  return *option;
}

// Sets what `option` sets, and notes it where it reaches further.
void take(Options& options, const Option& option, const std::string& argument) {
  if (options.assemble && (option.reach == Reach::output || option.reach == Reach::conversion))
    usage_error(std::string(option.name) + " applies to every part: give it before --assemble");
  option.set(options, argument);
  if (option.reach == Reach::this_run) return;
  if (option.reach == Reach::output || option.reach == Reach::part) options.direct = true;
  options.passed_on.emplace_back(option.name);
  if (option.argument.taken()) options.passed_on.push_back(argument);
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

// Only the program's own format goes through the program's run; every
// other one is written by the direct conversion.
bool program_writes(const Options& options, const std::string& output) {
  return pipeline::output_format(output, options.writer.format)->program_writes;
}

// A name on the command line: after --assemble, a part with the part
// options before it.
void take_name(Options& options, std::vector<std::string>& names, const std::string& name) {
  names.push_back(name);
  if (!options.assemble) return;
  options.next_part.path = name;
  options.parts.push_back(std::move(options.next_part));
  options.next_part = {};
}

// One conversion's only model takes the part options wherever they are.
void take_part_options(Options& options) {
  options.writer.diffuse = options.next_part.diffuse;
  options.writer.material = options.next_part.material;
  options.writer.transparency = options.next_part.transparency;
  options.writer.name = options.next_part.name;
}

// The rules of an assembly: its parts, each whole-model option before it.
void take_parts(const Options& options) {
  if (options.out_dir) usage_error("--assemble makes one output; --out-dir makes many");
  if (options.jobs != 0) usage_error("-j goes with --out-dir");
  if (options.parts.empty()) usage_error("expected at least one PART after --assemble OUTPUT");
  const pipeline::AssemblyPart& left = options.next_part;
  if (left.diffuse || left.material || left.transparency || !left.name.empty())
    usage_error("part options after the last PART apply to none");
}

// The rules of --scene: the scene holds the conversion's options, and
// OUTPUT, if given, is the one name after it; with --out-dir every name is
// a scene.
void take_scenes(Options& options, const std::vector<std::string>& names) {
  if (options.assemble) usage_error("--scene and --assemble each make an assembly: give one");
  if (options.screen || options.frame_path || options.continue_on_error)
    usage_error(
        "--screen, --frame and --continue belong to the program's run, which "
        "--scene does not use");
  if (!options.passed_on.empty())
    usage_error("a scene holds its conversion's options: give " + options.passed_on.front() +
                " in the scene file");
  const auto is_stream = [](const std::string& name) {
    return name == StandardStreams::kStreamName;
  };
  if (is_stream(*options.scene)) usage_error("--scene reads a file, not - (a standard stream)");
  if (options.out_dir) {
    options.inputs = {*options.scene};
    options.inputs.insert(options.inputs.end(), names.begin(), names.end());
    if (is_stream(*options.out_dir) || std::any_of(names.begin(), names.end(), is_stream))
      usage_error("- (a standard stream) is no scene file and no folder for --out-dir");
    return;
  }
  if (options.jobs != 0) usage_error("-j goes with --out-dir");
  if (names.size() > 1) usage_error("expected at most one OUTPUT after --scene FILE");
  take_scene(options, names.empty() ? std::nullopt : std::optional<std::string>(names[0]));
}

// The rules between options, and the names each way of converting takes.
void take_names(Options& options, const std::vector<std::string>& names) {
  if (options.scene) return take_scenes(options, names);
  if (options.assemble) {
    if (options.screen || options.frame_path || options.continue_on_error)
      usage_error(
          "--screen, --frame and --continue belong to the program's run, which "
          "--assemble does not use");
    return take_parts(options);
  }
  take_part_options(options);
  if (options.direct && (options.screen || options.frame_path || options.continue_on_error)) {
    usage_error(
        "--screen, --frame and --continue belong to the program's run, which the "
        "options that change the output do not use");
  }
  // Many files: each output ends as its format says; one: its name says.
  const std::string output = options.out_dir    ? std::string(chosen_ending(options))
                             : names.size() > 1 ? names[1]
                                                : std::string();
  if (!options.direct && !program_writes(options, output)) {
    if (options.screen || options.frame_path || options.continue_on_error)
      usage_error(
          "--screen, --frame and --continue belong to the program's run, which writes "
          "VRML 2.0 (.wrl) alone");
    options.direct = !options.out_dir;
  }
  const auto is_stream = [](const std::string& name) {
    return name == StandardStreams::kStreamName;
  };
  if (options.out_dir) {
    if (names.empty()) usage_error("expected at least one INPUT with --out-dir");
    if (options.screen || options.frame_path) {
      usage_error("--screen and --frame show one conversion; --out-dir makes many");
    }
    // Each output is named after its input, in a folder of its own.
    if (is_stream(*options.out_dir) || std::any_of(names.begin(), names.end(), is_stream)) {
      usage_error("- (a standard stream) has no name to give an output in --out-dir; "
                  "./- is a file named -");
    }
    options.inputs = names;
    return;
  }
  if (options.jobs != 0) usage_error("-j goes with --out-dir");
  if (names.size() != 2) usage_error("expected INPUT and OUTPUT");
  // The screen's lines would run into the output's bytes.
  if (options.screen && is_stream(names[1])) {
    usage_error("--screen prints to standard output, which the OUTPUT - takes");
  }
  set_files(options, names[0], names[1]);
}

}  // namespace

[[noreturn]] void usage_error(const std::string& why) {
  if (!scene_place.empty()) {
    std::cerr << "stl2wrl-batch: " << scene_place << ": " << why << '\n';
    std::exit(kStatusErrorReported);
  }
  std::cerr << "stl2wrl-batch: " << why << "\n\n" << usage_text();
  std::exit(kStatusUsage);
}

std::optional<SceneOption> scene_option(std::string_view key, SceneLevel level) {
  const auto* option = std::find_if(
      std::begin(kOptions), std::end(kOptions),
      [&](const Option& row) { return row.name.starts_with("--") && row.name.substr(2) == key; });
  if (option == std::end(kOptions)) return std::nullopt;
  // The whole model's options are those that change every conversion's
  // output; --continue among them belongs to the program's run alone.
  const bool taken = level == SceneLevel::part
                         ? option->reach == Reach::part
                         : option->reach == Reach::output ||
                               (option->reach == Reach::conversion && option->argument.taken());
  if (!taken) return std::nullopt;
  return SceneOption{option->name, option->argument.needed};
}

void set_scene_option(Options& options, std::string_view name, const std::string& argument,
                      const std::string& place) {
  const Option& option = option_named(std::string(name));
  scene_place = place;
  option.set(options, argument);
  scene_place.clear();
}

std::string_view chosen_ending(const Options& options) {
  return pipeline::output_format("", options.writer.format)->ending;
}

Options parse_options(int argc, char** argv) {
  Options options;
  std::vector<std::string> names;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_done || is_name(arg)) {
      take_name(options, names, arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    const Option& option = option_named(arg);
    std::string argument;
    if (option.argument.taken()) {
      if (++i == argc) usage_error(arg + " needs " + std::string(option.argument.needed));
      argument = argv[i];
    }
    take(options, option, argument);
  }
  take_names(options, names);
  return options;
}

}  // namespace stl2wrl
