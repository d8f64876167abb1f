#pragma once
// The direct conversion: an STL file to one of the output formats without
// running the program. It reads the facets, welds and numbers them, and
// hands them to the format's writer, whose bytes go through the format's
// sink to the file. It opens its files as the program does, through the
// file layer, and writes the output in place. In VRML with default options
// it writes the bytes the program writes wherever the program reports no
// error, except that each facet is one face (the program writes its last
// face twice more).

#include <atomic>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "pipeline/kicad_materials.h"
#include "pipeline/model_writer.h"
#include "pipeline/output_formats.h"
#include "pipeline/placement.h"
#include "pipeline/stl_form.h"
#include "runtime/files/os_file.h"
#include "runtime/values/work_progress.h"

namespace stl2wrl::pipeline {

struct WriteOptions {
  std::optional<float> scale;  // the same factor on all three axes
  std::optional<Rgb> diffuse;  // the material's diffuse colour
  // A named material, or a transparency, writes every field of the
  // material; the diffuse colour above is then over the material's.
  const KicadMaterial* material = nullptr;
  std::optional<float> transparency;  // from 0 to 1, over the material's
  std::string name;                   // the shape's DEF name; empty: none
  StlForm form = StlForm::binary;
  bool weld = false;          // each distinct vertex once, by its exact bits
  bool facet_colors = false;  // the attributes' colours, one per face
  // The unit, the up axis, the turn and the shift of the whole model (of
  // every part together in an assembly), written in each Transform.
  Placement placement;
  float crease_angle = kProgramCreaseAngle;  // radians, from 0 to pi
  // Numbers as the shortest text that reads back as the same single-precision
  // value, where the program's seven digits may not.
  bool exact = false;
  // A vertex coordinate that is infinite or not a number, which no VRML
  // reader takes, ends the conversion with an error naming its facet (for
  // text, before the output is cut). Off, it is written as the program
  // writes it.
  bool finite_only = false;
  // A format's name ("wrl", "wrz"; see output_formats.h) over the one the
  // output name's ending picks; empty: by the ending.
  std::string format;
  WorkProgress* progress = nullptr;  // told how far the conversion has come
  // Non-zero: the number of a stop signal that arrived. Looked at while a
  // text file is read (the output then stays as it was), before the output
  // is cut, and after whole lines, at least every 100 ms.
  const std::atomic<int>* stop_signal = nullptr;
};

// What a scene says of one solid of a text file, over its file's part
// options: each one set here replaces the file's, the rest are the file's.
struct SolidLook {
  std::optional<Rgb> diffuse;
  const KicadMaterial* material = nullptr;
  std::optional<float> transparency;
  std::string name;  // the shape's DEF name; empty: the solid's own
};

// One shape of an assembly: its file and what its part options said. A
// text file whose solids carry two or more names (read with StlForm::detect
// or text) is a shape per solid that holds facets, each named after its
// solid (one without a name: `name`, else the file's base name) and with
// the part's look; one whose solids share a name, or have none, is one
// shape, as is any other file.
struct AssemblyPart {
  std::string path;
  std::optional<Rgb> diffuse;
  const KicadMaterial* material = nullptr;
  std::optional<float> transparency;
  std::string name;  // empty: the file's base name
  // By a solid's name as its "solid" line writes it, blanks around it
  // dropped ("" for none): its shape's own look. A file of one shape takes
  // the entry of its solids' one name.
  std::map<std::string, SolidLook, std::less<>> solids;
  // How this part's file is read, over the whole model's form: a scene may
  // ask for text STL in one part alone.
  std::optional<StlForm> form;
};

// Success, or what went wrong. A refusal found before the output is opened
// leaves it untouched; a later failure leaves what was written so far.
struct WriteResult {
  bool ok = true;
  std::string error;
  int stopped_by = 0;  // the stop signal that ended the writing, if one did
};

WriteResult convert_stl(const std::string& input_path, const std::string& output_path,
                        const WriteOptions& options = {});
// The same through `files`, which a test or a fuzzer may put beneath.
WriteResult convert_stl(OsFileSystem& files, const std::string& input_path,
                        const std::string& output_path, const WriteOptions& options = {});
// The same in `format`, whatever the output's name and options.format say:
// a row of a host's or a test's own.
WriteResult convert_stl(OsFileSystem& files, const std::string& input_path,
                        const std::string& output_path, const WriteOptions& options,
                        const OutputFormat& format);

// Every part as a shape of its own in one output, each with every field of
// its material; `options` hold what applies to every part (their look is
// the parts' own). Every part is opened and judged before the output is
// cut, and an output that reaches any part is refused.
WriteResult convert_assembly(OsFileSystem& files, std::span<const AssemblyPart> parts,
                             const std::string& output_path, const WriteOptions& options);
WriteResult convert_assembly(OsFileSystem& files, std::span<const AssemblyPart> parts,
                             const std::string& output_path, const WriteOptions& options,
                             const OutputFormat& format);

// A shape's name from its file's: the base name without its ending.
std::string part_name(std::string_view path);

}  // namespace stl2wrl::pipeline
