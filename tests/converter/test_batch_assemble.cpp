// Assemblies through the headless host: several STL files as shapes of one
// output in every format, each with what its part options said, read back
// by expat (XML) and by the classic reader (VRML 2.0 and classic X3D);
// --materials; the refusals, which leave an existing output as it was; a
// stop mid-way.

#include <expat.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/converter/host_statuses.h"
#include "tests/converter/host_wait.h"
#include "tests/converter/stl_fixture.h"
#include "tests/pipeline/classic_nodes.h"
#include "tests/pipeline/inflate.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The bound handed to wait_for_host. A host that outlasts it is killed and gives kNotFinished
// (-2), which matches none of the expected statuses, so a hang fails its test instead of stalling
// the run.
constexpr auto kRunLimit = 120s;
// The parts' facets: each a different count, so a part's faces cannot pass
// for another's.
constexpr int kFacetsA = 3;
constexpr int kFacetsB = 5;
// KiCad's own materials as listed.
constexpr std::size_t kKicadMaterials = 36;

using Triple = std::array<float, 3>;

// A material's six fields and its DEF name ("" when it has none).
struct Material {
  std::string def;
  Triple diffuse{}, emissive{}, specular{};
  float ambient_intensity = 0, shininess = 0, transparency = 0;
};

// A part as a reader gets it.
struct Shape {
  std::string def;
  Material material;
  std::size_t points = 0;
  // Kept flat as read, with the -1 that closes each face left in, because faces() counts those
  // marks: 0 1 2 -1 3 4 5 -1 is two faces.
  std::vector<long> coord_index;
  std::size_t faces() const {
    return std::size_t(std::count(coord_index.begin(), coord_index.end(), -1L));
  }
};

// What both readers give back, so that one set of checks serves XML and classic text. `defs` is
// wider than the names in `shapes`: it also takes the names of nodes the tests don't otherwise
// look at, which is what lets a clash between any two nodes show.
struct Read {
  bool ok = false;
  std::string error;
  std::vector<Shape> shapes;
  std::vector<std::string> defs;  // every DEF name, in order
};

// Each word must be a number to its last character: "0.5," stops at the comma and is reported. The
// empty word needs its own test, since strtof would stop at its terminator as if it had read it
// all. A bad word still adds a value, so the count checks of the callers are not thrown off as
// well.
std::vector<float> numbers_of(const std::vector<std::string>& words) {
  std::vector<float> values;
  for (const std::string& word : words) {
    char* end = nullptr;
    values.push_back(std::strtof(word.c_str(), &end));
    EXPECT_TRUE(!word.empty() && *end == '\0') << "not a number: " << word;
  }
  return values;
}

// Only white space separates words. A comma stays inside its word, where numbers_of then reports
// it.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A wrong count is reported but does not end the test, so the copy is held to what is there: two
// words give their two values and a 0, and no words give three zeros.
Triple triple_of(const std::vector<std::string>& words) {
  const std::vector<float> values = numbers_of(words);
  EXPECT_EQ(values.size(), 3u);
  Triple triple{};
  std::copy_n(values.begin(), std::min<std::size_t>(3, values.size()), triple.begin());
  return triple;
}

float single_of(const std::vector<std::string>& words) {
  const std::vector<float> values = numbers_of(words);
  EXPECT_EQ(values.size(), 1u);
  // NaN equals nothing, so a missing field also fails the later comparison in expect_material and
  // cannot pass for a real 0.
  return values.empty() ? NAN : values[0];
}

// ---- XML, through expat ----

struct XmlState {
  Read* read;
};

// Called by expat at each opening tag, in document order. No handler for closing tags is set and
// nesting is not tracked: a Material, IndexedFaceSet or Coordinate belongs to the Shape opened
// last. The attributes come as name and value in turn with a null at the end, hence the step of
// two.
void XMLCALL xml_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  Read& read = *static_cast<XmlState*>(data)->read;
  std::map<std::string, std::string> values;
  for (int i = 0; attributes[i]; i += 2) values[attributes[i]] = attributes[i + 1];
  // This must ask with contains before any values["DEF"], which would add an empty entry for an
  // element that has no DEF and so put "" among the names.
  if (values.contains("DEF")) read.defs.push_back(values["DEF"]);
  const std::string element = name;
  if (element == "Shape") {
    read.shapes.emplace_back();
    read.shapes.back().def = values["DEF"];
    return;
  }
  // Elements ahead of the first Shape have no shape to go to, and back() of an empty vector is
  // undefined.
  if (read.shapes.empty()) return;
  Shape& shape = read.shapes.back();
  if (element == "Material") {
    Material& m = shape.material;
    m.def = values["DEF"];
    // An attribute that is absent reads as "" here, splits into no words and fails the count in
    // triple_of or single_of. So the output has to spell out all six fields, even those that hold
    // a default.
    m.diffuse = triple_of(split(values["diffuseColor"]));
    m.emissive = triple_of(split(values["emissiveColor"]));
    m.specular = triple_of(split(values["specularColor"]));
    m.ambient_intensity = single_of(split(values["ambientIntensity"]));
    m.shininess = single_of(split(values["shininess"]));
    m.transparency = single_of(split(values["transparency"]));
  } else if (element == "IndexedFaceSet") {
    // The indices pass through float, which is exact for whole numbers up to 2^24. The parts read
    // back here have a handful of facets, so nothing is rounded.
    for (const float index : numbers_of(split(values["coordIndex"])))
      shape.coord_index.push_back(long(index));
  } else if (element == "Coordinate") {
    shape.points = split(values["point"]).size() / 3;
  }
}

Read read_xml(const std::string& text) {
  Read read;
  XmlState state{&read};
  const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
      XML_ParserCreate(nullptr), XML_ParserFree);
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), xml_start, nullptr);
  // The text goes in as one final piece (XML_TRUE), so a document that breaks off before its root
  // closes is an error too. The handler fills `read` through the pointer in `state` during this
  // call, which is why both must outlive it.
  read.ok = XML_Parse(parser.get(), text.data(), int(text.size()), XML_TRUE) == XML_STATUS_OK;
  if (!read.ok) read.error = XML_ErrorString(XML_GetErrorCode(parser.get()));
  return read;
}

// ---- VRML 2.0 and classic X3D ----

const Node* node_in(const Node& parent, const std::string& field) {
  // Null both when the field is absent and when it holds any number of nodes other than one, so a
  // doubled appearance or geometry counts as a missing one. The pointer leads into `parent` and
  // lasts only as long as that node stays where it is.
  const auto found = parent.fields.find(field);
  if (found == parent.fields.end() || found->second.nodes.size() != 1) return nullptr;
  return &found->second.nodes[0];
}

std::vector<std::string> words_of(const Node& node, const std::string& field) {
  // An absent field gives no words, which triple_of and single_of report as a wrong count.
  const auto found = node.fields.find(field);
  return found == node.fields.end() ? std::vector<std::string>{} : found->second.words;
}

void note_defs(const Node& node, std::vector<std::string>& defs) {
  // A node's own name goes in before those of the nodes below it, and the walk follows every
  // field, so a named node is found at any depth.
  if (!node.def.empty()) defs.push_back(node.def);
  for (const auto& [name, field] : node.fields)
    for (const Node& child : field.nodes) note_defs(child, defs);
}

// Each root a Transform with one Shape.
Read read_classic(const std::string& text) {
  Read read;
  ClassicParser parser(tokens_of(text));
  std::vector<Node> roots;
  while (!parser.done()) {
    // The statements ahead of the nodes are skipped by their length in tokens: PROFILE and its
    // name are two, META with its name and content three. Anything else is read as a root node.
    if (parser.peek() == "PROFILE") {
      parser.take();
      parser.take();
    } else if (parser.peek() == "META") {
      parser.take();
      parser.take();
      parser.take();
    } else {
      roots.push_back(parser.node());
    }
  }
  // The roots are walked only after all of them are parsed. The pointers taken below lead into
  // `roots`, and a vector that still grew could move its nodes away from under them.
  for (const Node& root : roots) {
    note_defs(root, read.defs);
    const auto children = root.fields.find("children");
    if (root.type != "Transform" || children == root.fields.end() ||
        children->second.nodes.size() != 1) {
      read.error = "a root that is not a Transform with one child: " + root.type;
      return read;
    }
    const Node& node = children->second.nodes[0];
    // Each step down passes a null on to the next, so one test after the chain catches a break at
    // any point of it.
    const Node* appearance = node_in(node, "appearance");
    const Node* material = appearance ? node_in(*appearance, "material") : nullptr;
    const Node* faces = node_in(node, "geometry");
    const Node* coord = faces ? node_in(*faces, "coord") : nullptr;
    if (node.type != "Shape" || !material || !coord) {
      read.error = "a shape without a material or points";
      return read;
    }
    Shape shape;
    shape.def = node.def;
    Material& m = shape.material;
    m.def = material->def;
    m.diffuse = triple_of(words_of(*material, "diffuseColor"));
    m.emissive = triple_of(words_of(*material, "emissiveColor"));
    m.specular = triple_of(words_of(*material, "specularColor"));
    m.ambient_intensity = single_of(words_of(*material, "ambientIntensity"));
    m.shininess = single_of(words_of(*material, "shininess"));
    m.transparency = single_of(words_of(*material, "transparency"));
    for (const float index : numbers_of(words_of(*faces, "coordIndex")))
      shape.coord_index.push_back(long(index));
    shape.points = words_of(*coord, "point").size() / 3;
    read.shapes.push_back(shape);
  }
  // Set only once every root has passed; the early returns above leave it false with the reason in
  // `error`. A text with no roots is ok with no shapes, which the callers' check of the shape
  // count catches.
  read.ok = true;
  return read;
}

// ---- The formats ----

struct Format {
  const char* ending;
  bool xml;
  bool gzipped;
};
// The three encodings, each plain and gzipped: .wrl with .wrz, .x3d with .x3dz, .x3dv with .x3dvz.
// Only the .x3d pair goes to expat; the other four go to the classic reader.
constexpr Format kFormats[] = {
    {".wrl", false, false},  {".wrz", false, true}, {".x3d", true, false},
    {".x3dv", false, false}, {".x3dz", true, true}, {".x3dvz", false, true},
};

Read read_output(const Format& format, const std::string& bytes) {
  std::string text = bytes;
  if (format.gzipped) {
    // The gzip stream must be complete. If it is not, that is reported and the part that did
    // unpack is still parsed, so the failure shows how far the output got.
    const Inflated inflated = inflate_gzip(bytes);
    EXPECT_TRUE(inflated.whole);
    text = inflated.text;
  }
  return format.xml ? read_xml(text) : read_classic(text);
}

// A valid DEF name in both encodings: an XML name with no ':' and an
// identifier that starts with no digit or '-'.
bool valid_def(const std::string& def) {
  // Narrower than either encoding needs: after the first character only ASCII letters, digits, '_'
  // and '-' pass, so "_2_parts" is valid while "2_parts" and any byte of a non-ASCII letter are
  // not. A reserved word such as USE passes here; the rows that expect "_USE" cover that case.
  if (def.empty() || (def[0] >= '0' && def[0] <= '9') || def[0] == '-') return false;
  return std::all_of(def.begin(), def.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

// The source's values, as KiCad's library writes them.
const Material kPin01{
    "PIN-01", {0.824f, 0.820f, 0.781f}, {0, 0, 0}, {0.328f, 0.258f, 0.172f}, 0.271f, 0.70f, 0.0f};
// The values stand in the order of Material's members: name, diffuse, emissive, specular, ambient
// intensity, shininess, transparency. Here the last three are 0.789, 0.125 and 0.15.
const Material kLedRed{
    "LED-RED", {0.700f, 0.100f, 0.050f}, {0, 0, 0}, {0.300f, 0.400f, 0.150f}, 0.789f, 0.125f,
    0.15f};
const Material kGlass19{"GLASS-19", {0.400769f, 0.441922f, 0.459091f},
                        {0, 0, 0},  {0.573887f, 0.649271f, 0.810811f},
                        0.2018212f, 0.127273f,
                        0.37f};
// A part with no material: the program's colours, VRML's defaults.
const Material kUnnamed{"", {0.9f, 0.9f, 0.9f}, {0, 0, 0}, {0.7f, 0.7f, 0.8f}, 0.2f, 0.2f, 0.0f};

// This and the two functions after it change one field of a copy, so they can be nested and leave
// the constants alone. transparent(coloured(kLedRed, {0, 0, 1}), 1) is blue and fully transparent,
// yet keeps the name, specular colour, ambient intensity and shininess of LED-RED.
Material with(Material m, std::string def) {
  m.def = std::move(def);
  return m;
}
Material coloured(Material m, Triple diffuse) {
  m.diffuse = diffuse;
  return m;
}
Material transparent(Material m, float transparency) {
  m.transparency = transparency;
  return m;
}

// Numbers are compared within the few units in the last place that EXPECT_FLOAT_EQ allows, since
// they went through decimal text. Nothing here stops at the first difference, so one failure shows
// every field that is wrong.
void expect_material(const Material& got, const Material& want) {
  EXPECT_EQ(got.def, want.def);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(got.diffuse[i], want.diffuse[i]) << "diffuse " << i;
    EXPECT_FLOAT_EQ(got.emissive[i], want.emissive[i]) << "emissive " << i;
    EXPECT_FLOAT_EQ(got.specular[i], want.specular[i]) << "specular " << i;
  }
  EXPECT_FLOAT_EQ(got.ambient_intensity, want.ambient_intensity);
  EXPECT_FLOAT_EQ(got.shininess, want.shininess);
  EXPECT_FLOAT_EQ(got.transparency, want.transparency);
}

// A new folder for each test, holding a.stl and b.stl. The host runs with that folder as its
// current one, so arguments are bare names while the test itself reaches the same files through
// path(). Each start empties .stdout and .stderr, so reports() and standard_output() tell of the
// latest run only.
class Assemble : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the name it chose over the X's in place.
    char pattern[] = "/tmp/stl2wrl-assemble-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    write_file(path("a.stl"), distinct_facets_mesh(kFacetsA));
    write_file(path("b.stl"), distinct_facets_mesh(kFacetsB));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string file(const std::string& name) const { return read_file(path(name)); }
  std::string reports() const { return read_file(path(".stderr")); }
  std::string standard_output() const { return read_file(path(".stdout")); }

  // Starts the host and returns at once; the caller must pass the pid to wait_for_host, which
  // reaps it. The child leaves by _exit so that it never runs the test program's own exit
  // handlers. Its statuses 120, 121 and 122 are none of those in host_statuses.h and tell which
  // step failed: the folder, the redirection or the exec.
  pid_t start(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(120);
      // Opened after the chdir, so these relative names land in the test's folder.
      const int out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(121);
      // argv only borrows the characters of `args`, which stay alive up to the exec. The first
      // entry is the program's own path, and execv needs the null at the end.
      std::vector<char*> argv{const_cast<char*>(STL2WRL_BATCH)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(STL2WRL_BATCH, argv.data());
      ::_exit(122);
    }
    return pid;
  }
  int run(const std::vector<std::string>& args) { return wait_for_host(start(args), kRunLimit); }

  fs::path dir_;
};

// The expected shapes of a row, in order.
struct PartWanted {
  std::string def;
  Material material;
  std::size_t facets;
};

struct Row {
  const char* title;
  std::vector<std::string> before;  // whole-model options, before --assemble
  std::vector<std::string> parts;   // part options and parts
  std::vector<PartWanted> wanted;
};

// Each part option, and none, in every format: each part's points, faces
// and six material fields, every DEF name valid and once in the file.
TEST_F(Assemble, EachPartIsAShapeWithItsOwnOptionsInEveryFormat) {
  // Options count for the next part only, so b has the plain material after a coloured a. Names
  // are fixed first and made unique after: "2 parts" becomes "_2_parts", "2_parts" becomes the
  // same and so gets "_2_parts_2". Shapes and materials share one set of names, which is why a
  // shape called PIN-01 pushes the material to "PIN-01_2". A material taken by two parts is
  // written twice, the second time under a numbered name.
  const std::vector<Row> rows = {
      {"no part options",
       {},
       {"a.stl", "b.stl"},
       {{"a", kUnnamed, kFacetsA}, {"b", kUnnamed, kFacetsB}}},
      {"a material used twice, in any letter case",
       {},
       {"--material", "pin-01", "a.stl", "--material", "PIN-01", "b.stl"},
       {{"a", kPin01, kFacetsA}, {"b", with(kPin01, "PIN-01_2"), kFacetsB}}},
      {"colour and transparency",
       {},
       {"--color", "1,0,0.5", "--transparency", "0.25", "a.stl", "b.stl"},
       {{"a", transparent(coloured(kUnnamed, {1, 0, 0.5f}), 0.25f), kFacetsA},
        {"b", kUnnamed, kFacetsB}}},
      {"colour and transparency over a material",
       {"--weld"},
       {"--material", "LED-RED", "--color", "0,0,1", "--transparency", "1", "a.stl", "--material",
        "glass-19", "b.stl"},
       {{"a", transparent(coloured(kLedRed, {0, 0, 1}), 1), kFacetsA}, {"b", kGlass19, kFacetsB}}},
      {"names made valid and unique",
       {},
       {"--name", "2 parts", "a.stl", "--name", "2_parts", "b.stl", "a.stl", "--name", "USE",
        "b.stl"},
       {{"_2_parts", kUnnamed, kFacetsA},
        {"_2_parts_2", kUnnamed, kFacetsB},
        {"a", kUnnamed, kFacetsA},
        {"_USE", kUnnamed, kFacetsB}}},
      {"a shape named as a material",
       {},
       {"--name", "PIN-01", "a.stl", "--material", "PIN-01", "b.stl"},
       {{"PIN-01", kUnnamed, kFacetsA}, {"b", with(kPin01, "PIN-01_2"), kFacetsB}}},
  };
  for (const Row& row : rows) {
    for (const Format& format : kFormats) {
      SCOPED_TRACE(std::string(row.title) + " " + format.ending);
      const std::string output = std::string("out") + format.ending;
      std::vector<std::string> args = row.before;
      args.push_back("--assemble");
      args.push_back(output);
      args.insert(args.end(), row.parts.begin(), row.parts.end());
      ASSERT_EQ(run(args), kStatusDone) << reports();
      const Read read = read_output(format, file(output));
      ASSERT_TRUE(read.ok) << read.error;
      // Must end the test on a mismatch, because the loop below indexes read.shapes by the wanted
      // rows.
      ASSERT_EQ(read.shapes.size(), row.wanted.size());
      for (std::size_t at = 0; at < row.wanted.size(); ++at) {
        SCOPED_TRACE(at);
        const Shape& shape = read.shapes[at];
        const PartWanted& wanted = row.wanted[at];
        EXPECT_EQ(shape.def, wanted.def);
        EXPECT_EQ(shape.faces(), wanted.facets);
        // Distinct facets: as many points welded as not.
        EXPECT_EQ(shape.points, wanted.facets * 3);
        // Besides the closing -1, an index must name a point of its own shape, so numbering starts
        // again at 0 in each shape and does not run on from the part before.
        EXPECT_TRUE(std::all_of(shape.coord_index.begin(), shape.coord_index.end(),
                                [&](long i) { return i >= -1 && i < long(shape.points); }));
        expect_material(shape.material, wanted.material);
      }
      std::set<std::string> once;
      for (const std::string& def : read.defs) {
        EXPECT_TRUE(valid_def(def)) << def;
        // insert reports false for a name already there. The set is new for each output, since
        // names need to be unique only within one file.
        EXPECT_TRUE(once.insert(def).second) << "twice: " << def;
      }
    }
  }
}

// A text solid: its "solid" line as given, then `count` facets whose
// corners are `first` on (distinct, so a solid's points cannot pass for
// another's); `shared`: every facet has the corners of the first, so a weld
// leaves three points.
std::string text_solid(const std::string& solid_line, int first, int count, bool shared = false) {
  // With first 10, the second facet has the corners (11,0,0.5), (11,1,0.5) and (11,2,0.5). They
  // lie on one line, so the expected counts also hold the host to keeping facets without area. The
  // keywords mix upper and lower case, and the closing line names another solid, so a shape's name
  // can only have come from the opening line. A count of 0 gives a solid with no facets.
  std::string text = solid_line + "\n";
  for (int facet = 0; facet < count; ++facet) {
    const int n = shared ? first : first + facet;
    text += " Facet normal 0 0 1\n  OUTER loop\n";
    for (int corner = 0; corner < 3; ++corner)
      text += "   vertex " + std::to_string(n) + " " + std::to_string(corner) + " 0.5\n";
    text += "  endloop\n endFACET\n";
  }
  return text + "ENDsolid whatever\n";
}

// The command line is `args`, the output, then `after`. For an assembly `args` ends in --assemble
// and `after` holds the parts; for a single INPUT `args` ends in that file and `after` is empty.
struct SolidsRow {
  const char* title;
  std::map<std::string, std::string> files;  // name: text
  std::vector<std::string> args;              // before the output, and after it
  std::vector<std::string> after;
  std::vector<PartWanted> wanted;
  std::size_t welded_points = 0;  // each shape's, with --weld; 0: three a facet
};

// With --text-stl each solid of a text file whose solids carry two or more
// names is a shape, DEF-named after its solid (made valid and once in the
// file; one without a name gets the file's), with its file's part options;
// solids that share a name, or have none, are one shape as before. In
// every format, read back by expat and the classic reader.
TEST_F(Assemble, NamedTextSolidsAreShapesOfTheirOwnInEveryFormat) {
  const std::string two = text_solid("solid body", 0, 2) + text_solid("solid pins", 10, 4);
  // In the led.stl row, body occurs twice in one file and stays two shapes, body and body_2,
  // because the file has other names too. The solid without a name takes "lens" from --name the
  // first time and "led" from the file the second, and the solid without facets gives no shape. In
  // the row of odd names each unfit byte becomes one '_', so the two bytes of the accented letter
  // give "caf__". In the row of single shapes the facets add up: 2 + 3 is 5 and 1 + 2 is 3.
  const std::vector<SolidsRow> rows = {
      {"two named solids in an assembly, a material for the file",
       {{"two.stl", two}},
       {"--text-stl", "--assemble"},
       {"--material", "PIN-01", "two.stl", "a.stl"},
       {{"body", kPin01, 2}, {"pins", with(kPin01, "PIN-01_2"), 4}, {"a", kUnnamed, kFacetsA}}},
      {"a single INPUT: its part options on each solid",
       {{"two.stl", two}},
       {"--text-stl", "--transparency", "0.5", "two.stl"},
       {},
       {{"body", transparent(kUnnamed, 0.5f), 2}, {"pins", transparent(kUnnamed, 0.5f), 4}}},
      {"repeated names, one unnamed, keywords in mixed case, the file's --name for it",
       {{"led.stl", text_solid("SOLID body", 0, 1) + text_solid("Solid  pins \t", 5, 2) +
                        text_solid("sOlId body", 9, 3) + text_solid("solid", 20, 1) +
                        text_solid("solid empty", 30, 0)}},
       {"--text-stl", "--assemble"},
       {"--name", "lens", "led.stl", "led.stl"},
       {{"body", kUnnamed, 1},
        {"pins", kUnnamed, 2},
        {"body_2", kUnnamed, 3},
        {"lens", kUnnamed, 1},
        {"body_3", kUnnamed, 1},
        {"pins_2", kUnnamed, 2},
        {"body_4", kUnnamed, 3},
        {"led", kUnnamed, 1}}},
      {"names that would break the output made valid",
       {{"odd.stl", text_solid("solid 2 wheels <&\"> }{ # x", 0, 1) +
                        text_solid("solid USE", 3, 2) + text_solid("solid caf\xC3\xA9", 6, 1)}},
       {"--text-stl", "--assemble"},
       {"odd.stl"},
       {{"_2_wheels___________x", kUnnamed, 1}, {"_USE", kUnnamed, 2}, {"caf__", kUnnamed, 1}}},
      {"one solid, solids of one name, solids of none: one shape named after the file",
       {{"one.stl", text_solid("solid cube", 0, 2)},
        {"same.stl", text_solid("solid x", 0, 2) + text_solid("solid x", 4, 3)},
        {"none.stl", text_solid("solid", 0, 1) + text_solid("solid  ", 4, 2)}},
       {"--text-stl", "--assemble"},
       {"one.stl", "same.stl", "none.stl"},
       {{"one", kUnnamed, 2}, {"same", kUnnamed, 5}, {"none", kUnnamed, 3}}},
      {"welded within each solid",
       {{"weld.stl", text_solid("solid a", 0, 3, true) + text_solid("solid b", 0, 2, true)}},
       {"--text-stl", "--weld", "--assemble"},
       {"weld.stl"},
       {{"a", kUnnamed, 3}, {"b", kUnnamed, 2}},
       3},
  };
  for (const SolidsRow& row : rows) {
    for (const auto& [name, text] : row.files) write_file(path(name), text);
    for (const Format& format : kFormats) {
      SCOPED_TRACE(std::string(row.title) + " " + format.ending);
      const std::string output = std::string("out") + format.ending;
      std::vector<std::string> args = row.args;
      args.push_back(output);
      args.insert(args.end(), row.after.begin(), row.after.end());
      ASSERT_EQ(run(args), kStatusDone) << reports();
      const Read read = read_output(format, file(output));
      ASSERT_TRUE(read.ok) << read.error;
      ASSERT_EQ(read.shapes.size(), row.wanted.size());
      for (std::size_t at = 0; at < row.wanted.size(); ++at) {
        SCOPED_TRACE(at);
        const Shape& shape = read.shapes[at];
        const PartWanted& wanted = row.wanted[at];
        EXPECT_EQ(shape.def, wanted.def);
        EXPECT_EQ(shape.faces(), wanted.facets);
        // In the weld row both solids use the same three corners, yet each shape must have three
        // points of its own: three facets come down from nine points to three, and nothing is
        // joined across solids.
        EXPECT_EQ(shape.points, row.welded_points ? row.welded_points : wanted.facets * 3);
        EXPECT_TRUE(std::all_of(shape.coord_index.begin(), shape.coord_index.end(),
                                [&](long i) { return i >= -1 && i < long(shape.points); }));
        expect_material(shape.material, wanted.material);
      }
      std::set<std::string> once;
      for (const std::string& def : read.defs) {
        EXPECT_TRUE(valid_def(def)) << def;
        EXPECT_TRUE(once.insert(def).second) << "twice: " << def;
      }
    }
  }
}

// Before a single INPUT the part options apply to it.
TEST_F(Assemble, PartOptionsApplyToASingleInput) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.ending);
    const std::string output = std::string("one") + format.ending;
    // Without --assemble the order differs: the input comes before the output, which is last. The
    // odd spelling of the material must still come out under its listed name, as kLedRed has it.
    ASSERT_EQ(run({"--material", "Led-Red", "--name", "lens", "a.stl", output}), kStatusDone)
        << reports();
    const Read read = read_output(format, file(output));
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.shapes.size(), 1u);
    EXPECT_EQ(read.shapes[0].def, "lens");
    EXPECT_EQ(read.shapes[0].faces(), std::size_t(kFacetsA));
    expect_material(read.shapes[0].material, kLedRed);
  }
}

// One line a material: its name and six fields; every name listed is one
// --material takes, in lower case too, and writes under its own name.
TEST_F(Assemble, MaterialsListsEveryMaterialThatMaterialTakes) {
  ASSERT_EQ(run({"--materials"}), kStatusDone) << reports();
  std::istringstream lines(standard_output());
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> words = split(line);
    // A name, then six fields' names and their 3, 3, 3, 1, 1, 1 numbers.
    ASSERT_EQ(words.size(), 1u + 6 + 12) << line;
    // The positions follow from the counts: a colour's name is followed by three numbers, so the
    // names stand at 1, 5 and 9, and from 13 on each name has one number and takes two places.
    EXPECT_EQ(words[1], "diffuseColor");
    EXPECT_EQ(words[5], "emissiveColor");
    EXPECT_EQ(words[9], "specularColor");
    EXPECT_EQ(words[13], "ambientIntensity");
    EXPECT_EQ(words[15], "shininess");
    EXPECT_EQ(words[17], "transparency");
    names.push_back(words[0]);
  }
  EXPECT_EQ(names.size(), kKicadMaterials);
  // One line is held to its exact text, for the column padding and the number format that
  // splitting into words hides: 0.820 is written 0.82 and 0.70 is written 0.7.
  EXPECT_NE(standard_output().find("PIN-01            diffuseColor 0.824 0.82 0.781  "
                                   "emissiveColor 0 0 0  specularColor 0.328 0.258 0.172  "
                                   "ambientIntensity 0.271  shininess 0.7  transparency 0"),
            std::string::npos);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    ASSERT_EQ(run({"--assemble", "m.x3d", "--material", lower, "a.stl"}), kStatusDone) << reports();
    const Read read = read_xml(file("m.x3d"));
    ASSERT_EQ(read.shapes.size(), 1u);
    // Asked for in lower case, the material must still be written as the list spells it.
    EXPECT_EQ(read.shapes[0].material.def, name);
  }
}

// Refusals: a usage error (status 2) names what was wrong and lists no
// materials; a part that cannot be read, or an output that is a part,
// leaves the existing output as it was (status 1).
TEST_F(Assemble, RefusalsLeaveTheOutputAsItWas) {
  // The arguments, the status they must end with, and a piece of text the report must contain so
  // that the user can tell which argument was refused.
  struct Refusal {
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  ::symlink("a.stl", path("link.stl").c_str());
  // The two transparencies lie on either side of the allowed range; its upper end, 1, is accepted
  // in the test of part options. --weld is refused here only for its place among the parts, since
  // ahead of --assemble it is valid.
  const std::vector<Refusal> refusals = {
      {{"--assemble", "out.wrl", "--material", "NO-SUCH-01", "a.stl"},
       kStatusUsage,
       "\"NO-SUCH-01\""},
      {{"--assemble", "out.wrl", "--transparency", "1.5", "a.stl"}, kStatusUsage, "\"1.5\""},
      {{"--assemble", "out.wrl", "--transparency", "-0.1", "a.stl"}, kStatusUsage, "\"-0.1\""},
      {{"--assemble", "out.wrl"}, kStatusUsage, "PART"},
      {{"--assemble", "out.wrl", "a.stl", "--name", "x"}, kStatusUsage, "last PART"},
      {{"--assemble", "out.wrl", "a.stl", "--weld", "b.stl"}, kStatusUsage, "--weld"},
      {{"--assemble", "out.wrl", "--out-dir", "d", "a.stl"}, kStatusUsage, "--out-dir"},
      {{"--assemble", "out.wrl", "a.stl", "--assemble", "b.wrl", "b.stl"}, kStatusUsage, "once"},
      {{"--assemble", "out.wrl", "a.stl", "missing.stl"}, kStatusErrorReported, "missing.stl"},
      {{"--assemble", "out.wrl", "a.stl", "out.wrl"}, kStatusErrorReported, "out.wrl"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.args.back() + " " + refusal.said);
    // Written anew for each refusal, so that one that did change the file cannot affect the next.
    // The last row also needs it to exist, as it names out.wrl as a part.
    write_file(path("out.wrl"), "old");
    EXPECT_EQ(run(refusal.args), refusal.status);
    EXPECT_NE(reports().find(refusal.said), std::string::npos) << reports();
    // None of the rows asks for this material, so its name in the report would mean that the whole
    // list was printed.
    EXPECT_EQ(reports().find("IC-BODY-EPOXY-04"), std::string::npos) << "a long list";
    EXPECT_EQ(file("out.wrl"), "old");
  }
  // An output that reaches a part by another name is refused too, and the
  // part is not cut.
  const std::string part = file("a.stl");
  // link.stl is a symbolic link to a.stl, so writing the output would overwrite the last part.
  // Comparing names would not show it.
  EXPECT_EQ(run({"--assemble", "link.stl", "b.stl", "a.stl"}), kStatusErrorReported);
  EXPECT_EQ(file("a.stl"), part);
}

// A stop mid-way ends with 128 + its number, the output whole lines of
// what a whole run writes first.
TEST_F(Assemble, AStopEndsAfterAWholeLine) {
  // Two parts of this size give far more text than a pipe holds, so the host cannot finish before
  // the test starts to read, and the signal finds it with output still to write.
  constexpr int kBigPart = 200000;
  write_file(path("big.stl"), distinct_facets_mesh(kBigPart));
  ASSERT_EQ(run({"--assemble", "whole.wrl", "a.stl", "big.stl", "big.stl"}), kStatusDone);
  const std::string whole = file("whole.wrl");
  ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
  // Opened before the host starts and without blocking, because a plain open for reading would
  // wait for a writer that does not exist yet. The flag is cleared right after, so that the reads
  // below wait for data.
  const int reader = ::open(path("out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ::fcntl(reader, F_SETFL, 0);
  const pid_t pid = start({"--assemble", "out.fifo", "a.stl", "big.stl", "big.stl"});
  const auto until = std::chrono::steady_clock::now() + 20s;
  int waiting = 0;
  // FIONREAD tells how many bytes are waiting without taking them. The signal must not go out
  // before the first bytes are there, or the host could be stopped before it has begun the output.
  while (::ioctl(reader, FIONREAD, &waiting) == 0 && waiting == 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  ASSERT_GT(waiting, 0);
  ::kill(pid, SIGTERM);
  std::string got;
  char chunk[1 << 16];
  // Reads until 0, which comes when the last writer has closed the pipe. This has to precede the
  // wait for the host: with nobody reading, a host blocked on a full pipe might never reach its
  // end.
  for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got.append(chunk, std::size_t(n));
  }
  ::close(reader);
  // For SIGTERM, number 15, the status is 143. A host that died of the signal itself would give
  // kEndedBySignal instead, so this shows that it caught the signal and ended on its own.
  EXPECT_EQ(wait_for_host(pid, kRunLimit), kSignalStatusBase + SIGTERM) << reports();
  ASSERT_GE(got.size(), 2u);
  // Strictly shorter, or the host would have finished and the test shown nothing about a stop.
  EXPECT_LT(got.size(), whole.size());
  EXPECT_TRUE(got.ends_with("\r\n"));
  EXPECT_EQ(whole.compare(0, got.size(), got), 0) << "not what a whole run writes first";
}

}  // namespace
}  // namespace stl2wrl::testing
