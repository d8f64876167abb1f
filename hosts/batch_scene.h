#pragma once
// Scene files (--scene): one assembly described in JSON. Each key is an
// option of the command line's table without its dashes, the whole model's
// at the top and the part options in each part, so a scene can ask for no
// more than a command line can.

#include <optional>
#include <string>
#include <vector>

#include "hosts/batch_options.h"

namespace stl2wrl {

// Fills `options` from the scene *options.scene as --assemble would: its
// whole-model options, its parts and its output (`output`, when given, over
// the scene's). An error names the scene, the key's line and column, and
// ends the process with an error reported before any output is touched.
void take_scene(Options& options, const std::optional<std::string>& output);

// The output --out-dir gives the scene at `path`: DIR/ and the file name of
// its "output", or its own base name with its format's ending. `error`,
// with the key's place, when the scene cannot say. `parts`: the files its
// parts name, as reached from here, so that no other scene's output lands
// on one; a part the scene cannot name is left to its own conversion.
struct SceneOutput {
  std::string output;
  std::string error;
  std::vector<std::string> parts;
};
SceneOutput scene_output(const std::string& path, const std::string& out_dir);

}  // namespace stl2wrl
