#pragma once
// The command line of stl2wrl-batch: one table of options, each row its name,
// its argument, what it sets and the check of its argument; then the rules
// that tie options and names together.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/direct_writer.h"

namespace stl2wrl {

// Internal, not in the usage text: the first argument of each conversion
// --out-dir starts as a process of its own, naming the process that started
// it, so that the conversion ends when that process is gone.
inline constexpr std::string_view kChildOfOption = "--child-of";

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
  // Many files: each input goes to out_dir/<name> with its format's ending.
  std::optional<std::string> out_dir;
  int jobs = 0;  // 0: one per processor
  std::vector<std::string> inputs;
  // The options a conversion of one of the many files repeats, as given.
  std::vector<std::string> passed_on;
  // --assemble: the output is options.output_path, each PART one shape of it
  // with what the part options before it said.
  bool assemble = false;
  std::vector<pipeline::AssemblyPart> parts;
  // The part options given since the last name, for the name that follows.
  pipeline::AssemblyPart next_part;
  // In a conversion --out-dir started: the process that started it.
  std::optional<std::uint64_t> parent;
  // --scene: the first scene file; with --out-dir, inputs holds every one.
  std::optional<std::string> scene;
};

// The ending of each output --out-dir makes: that of --format, or ".wrl".
std::string_view chosen_ending(const Options& options);

// Where a key of a scene file stands: at the top, for the whole model, or
// in one of its parts.
enum class SceneLevel { model, part };

// The option a scene's key names: its row's name, and what its argument
// must be (empty: it takes none).
struct SceneOption {
  std::string_view name;
  std::string_view needed;
};

// The row of `key` with dashes before it, when a scene may give it at
// `level`; none otherwise.
std::optional<SceneOption> scene_option(std::string_view key, SceneLevel level);

// Sets the option `name` as the command line would. The error of its check
// starts with `place` and ends the process with an error reported.
void set_scene_option(Options& options, std::string_view name, const std::string& argument,
                      const std::string& place);

// The options of the command line. A usage error ends the process with its
// message; --help and --version end it once they have been written.
Options parse_options(int argc, char** argv);

}  // namespace stl2wrl
