// The conversion's events as a writer sees them, in either order it may ask
// for: a writer of the test's own logs each event as a line, and the log is
// read back. Both orders must carry the same lists, every face must name
// the corners of its facet, and a colour list comes only when a facet has a
// colour of its own.

#include <bit>
#include <cstdio>
#include <map>
#include <sstream>

#include "pipeline/conversion.h"
#include "runtime/files/os_file.h"
#include "runtime/values/work_progress.h"

#include "tests/pipeline/pipeline_fixture.h"

namespace stl2wrl::testing {
namespace {

using pipeline::ByteSink;
using pipeline::ListOrder;

// Each event a line; numbers by their bits, so that nothing is rounded.
class EventLog final : public pipeline::ModelWriter {
 public:
  EventLog(ByteSink& sink, ListOrder order) : sink_(sink), order_(order) {}
  // Which list this writer wants first is the one thing the two formats below differ in, so any
  // other difference between their logs comes from the conversion.
  ListOrder order() const override { return order_; }
  void begin_file() override { line("file"); }
  void viewpoint(const pipeline::Viewpoint& view) override {
    line("viewpoint " + bits(view.position[0]) + " " + bits(view.position[1]) + " " +
         bits(view.position[2]));
  }
  // The '|' ends the name, which may be empty, and keeps it apart from the numbers: one test looks
  // for "model |" and the scale's bits, the other cuts the line there to read the name.
  void begin_model(const pipeline::ModelStart& model) override {
    const pipeline::Rgb diffuse = model.appearance.diffuse;
    line("model " + std::string(model.name) + "|" + bits(model.transform.scale) + " " +
         bits(diffuse.red) + " " + bits(diffuse.green) + " " + bits(diffuse.blue));
  }
  void begin_points() override { line("points"); }
  // A batch leaves no mark in the log, only its items do, so the tests compare whole lists however
  // the conversion splits them. Faces and colours are logged the same way.
  void points(std::span<const pipeline::Point> batch) override {
    for (const auto& p : batch) line("p " + bits(p[0]) + " " + bits(p[1]) + " " + bits(p[2]));
  }
  void end_points() override { line("/points"); }
  // The announcement becomes part of the section's name, so a colour list promised and not sent,
  // or sent without a promise, shows up as a wrong section list.
  void begin_faces(bool colours_follow) override {
    line(colours_follow ? "faces colours" : "faces");
  }
  void faces(std::span<const pipeline::Face> batch) override {
    for (const auto& f : batch)
      line("f " + std::to_string(f[0]) + " " + std::to_string(f[1]) + " " + std::to_string(f[2]));
  }
  void end_faces() override { line("/faces"); }
  void begin_colours() override { line("colours"); }
  void colours(std::span<const pipeline::Rgb> batch) override {
    for (const auto& c : batch) line("c " + bits(c.red) + " " + bits(c.green) + " " + bits(c.blue));
  }
  void end_colours() override { line("/colours"); }
  void end_model() override { line("/model"); }
  void end_file() override { line("/file"); }

 private:
  // The float's bit pattern as a decimal number: 2.5f is 0x40200000 and is logged as 1075838976.
  // Values that compare equal but differ in bits stay apart: 0.0f gives 0 and -0.0f gives
  // 2147483648.
  static std::string bits(float value) { return std::to_string(std::bit_cast<uint32_t>(value)); }
  void line(const std::string& text) {
    sink_.text(text);
    sink_.text("\n");
    sink_.line_done();
  }
  // Borrowed, not owned: the sink must outlive the writer.
  ByteSink& sink_;
  const ListOrder order_;
};

std::unique_ptr<pipeline::ModelWriter> points_first(ByteSink& sink,
                                                    const pipeline::WriterSettings&) {
  return std::make_unique<EventLog>(sink, ListOrder::points_first);
}
std::unique_ptr<pipeline::ModelWriter> faces_first(ByteSink& sink,
                                                   const pipeline::WriterSettings&) {
  return std::make_unique<EventLog>(sink, ListOrder::faces_first);
}
std::unique_ptr<pipeline::SinkDrain> plain_file(OsFile& file) {
  return std::make_unique<pipeline::FileDrain>(file);
}

const pipeline::OutputFormat kPointsFirst{"log", ".log", points_first, plain_file};
const pipeline::OutputFormat kFacesFirst{"log", ".log", faces_first, plain_file};

// The log read back: the sections in their order and each list's items.
struct Log {
  std::vector<std::string> sections;  // "file", "model ...", "points", "faces colours", ...
  std::vector<std::array<uint32_t, 3>> points;
  // Signed and wider than the logged numbers need, so that a negative corner number is read as
  // such and fails the range check instead of wrapping round.
  std::vector<std::array<int64_t, 3>> faces;
  std::vector<std::array<uint32_t, 3>> colours;
};

Log read_log(const std::string& text) {
  Log log;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The text after the first space. A line without a space gives npos + 1, which is 0, and so
    // the whole line; that does no harm, as only the item branches read from here.
    std::istringstream words(line.substr(line.find(' ') + 1));
    // The space in the prefix matters: "points" also begins with 'p', as "faces" and "file" do
    // with 'f', and those lines must fall through to the sections.
    if (line.starts_with("p ")) {
      auto& p = log.points.emplace_back();
      words >> p[0] >> p[1] >> p[2];
    } else if (line.starts_with("f ")) {
      auto& f = log.faces.emplace_back();
      words >> f[0] >> f[1] >> f[2];
    } else if (line.starts_with("c ")) {
      auto& c = log.colours.emplace_back();
      words >> c[0] >> c[1] >> c[2];
    } else {
      // A viewpoint line would land here too, so the tests' exact section lists also say that none
      // was sent.
      log.sections.push_back(line);
    }
  }
  return log;
}

class ConversionEvents : public PipelineTest {
 protected:
  // Runs one conversion in the test's folder and reads its log back. Each call writes the same two
  // names, so a log must be read before the next call, as it is here.
  Log converted(const std::string& stl, const pipeline::WriteOptions& options,
                const pipeline::OutputFormat& format) {
    write_file(path("in.stl"), stl);
    const pipeline::WriteResult result =
        pipeline::convert_stl(system_files(), path("in.stl"), path("out.log"), options, format);
    EXPECT_TRUE(result.ok) << result.error;
    return read_log(read_file(path("out.log")));
  }
};

std::array<uint32_t, 3> bits_of(const std::array<float, 3>& xyz) {
  return std::bit_cast<std::array<uint32_t, 3>>(xyz);
}

// An asymmetric mesh: five facets, corners shared between neighbours and
// one facet using a vertex twice, the third with a colour of its own.
std::vector<Facet> fan() {
  // Of the 15 corners 7 are distinct by their bits, so a weld in the order of first use gives the
  // faces 0 1 2, 1 2 3, 0 2 4, 3 3 1 and 5 1 6.
  std::vector<Facet> facets = facets_from({{0, 0, 0, 1, 0, 0, 0, 2, 0},
                                           {1, 0, 0, 0, 2, 0, 3, 3, -1},
                                           {0, 0, 0, 0, 2, 0, -0.0f, 1e-30f, 7},
                                           {3, 3, -1, 3, 3, -1, 1, 0, 0},
                                           {9, 8, 7, 1, 0, 0, 0.5f, 0.25f, 0.125f}});
  facets[2].attribute = 0x8000 | 0x001F;  // blue 31: its own
  return facets;
}

TEST_F(ConversionEvents, BothOrdersCarryTheSameListsAndEveryFaceItsFacetsCorners) {
  const std::vector<Facet> mesh = fan();
  const std::vector<Facet> no_own_colour = facets_from({{0, 0, 0, 1, 0, 0, 0, 2, 0}});
  std::string text = "solid t\n";
  for (const Facet& f : mesh) {
    text += "facet normal 0 0 1\nouter loop\n";
    for (const auto& v : f.vertices) {
      char line[128];
      // Nine significant digits are enough to bring any finite float back to the same bits, and a
      // negative zero is printed as "-0"; the text cases can then be held to the same bits as the
      // binary ones.
      std::snprintf(line, sizeof line, "vertex %.9g %.9g %.9g\n", v[0], v[1], v[2]);
      text += line;
    }
    text += "endloop\nendfacet\n";
  }
  text += "endsolid t\n";
  struct Case {
    const char* name;
    std::string stl;
    std::vector<Facet> facets;
    bool weld, facet_colors, text_form;
    bool colours;  // a colour list follows
  };
  const Case cases[] = {
      {"one point per corner", stl_bytes(5, mesh), mesh, false, false, false, false},
      {"welded", stl_bytes(5, mesh), mesh, true, false, false, false},
      {"facet colours", stl_bytes(5, mesh), mesh, false, true, false, true},
      {"welded, facet colours", stl_bytes(5, mesh), mesh, true, true, false, true},
      {"facet colours, none of its own", stl_bytes(1, no_own_colour), no_own_colour, false, true,
       false, false},
      {"text", text, mesh, false, false, true, false},
      {"welded text", text, mesh, true, false, true, false},
      {"no facets", stl_bytes(0, {}), {}, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pipeline::WriteOptions options;
    options.weld = c.weld;
    options.facet_colors = c.facet_colors;
    options.form = c.text_form ? pipeline::StlForm::text : pipeline::StlForm::binary;
    // The scale is expected in the model's transform only: the points are compared below with the
    // facets' own, unscaled values.
    options.scale = 2.5f;
    Log first = converted(c.stl, options, kPointsFirst);
    Log later = converted(c.stl, options, kFacesFirst);

    const std::string faces = c.colours ? "faces colours" : "faces";
    std::vector<std::string> lists_first = {"points", "/points", faces, "/faces"};
    std::vector<std::string> lists_later = {faces, "/faces", "points", "/points"};
    for (auto* lists : {&lists_first, &lists_later}) {
      // The colours go in before the closing lines are added, so they come after both other lists
      // in either order. With points first this makes file, model, points, /points, faces colours,
      // /faces, colours, /colours, /model, /file.
      if (c.colours) lists->insert(lists->end(), {"colours", "/colours"});
      lists->insert(lists->begin(), {"file", "model"});
      lists->insert(lists->end(), {"/model", "/file"});
    }
    for (const auto& [log, lists] : {std::pair{&first, &lists_first}, {&later, &lists_later}}) {
      // Fatal, because the next checks index the sections and would read past the end of a short
      // list.
      ASSERT_EQ(log->sections.size(), lists->size());
      EXPECT_TRUE(
          log->sections[1].starts_with("model |" + std::to_string(std::bit_cast<uint32_t>(2.5f))))
          << log->sections[1];
      // The name and numbers have been checked as far as they matter here, so the line is cut down
      // to the bare word that the expected list holds.
      log->sections[1] = "model";
      EXPECT_EQ(log->sections, *lists);
    }
    // The expected values below are checked against the first log alone; these three comparisons
    // extend the result to the other order.
    EXPECT_EQ(first.points, later.points);
    EXPECT_EQ(first.faces, later.faces);
    EXPECT_EQ(first.colours, later.colours);

    ASSERT_EQ(first.faces.size(), c.facets.size());
    for (std::size_t f = 0; f < c.facets.size(); ++f)
      for (std::size_t corner = 0; corner < 3; ++corner) {
        const int64_t number = first.faces[f][corner];
        // Both range checks are fatal because the number is used as an index straight after.
        ASSERT_GE(number, 0);
        ASSERT_LT(std::size_t(number), first.points.size());
        EXPECT_EQ(first.points[std::size_t(number)], bits_of(c.facets[f].vertices[corner]))
            << "facet " << f << " corner " << corner;
      }
    // Welded: each distinct vertex once, in the order of its first use.
    std::vector<std::array<uint32_t, 3>> expected_points;
    std::map<std::array<uint32_t, 3>, int> seen;
    for (const Facet& f : c.facets)
      for (const auto& v : f.vertices)
        if (!c.weld || seen[bits_of(v)]++ == 0) expected_points.push_back(bits_of(v));
    EXPECT_EQ(first.points, expected_points);
    // Once a single facet has a colour of its own the list holds one colour per facet: five for
    // the fan, though only its third is coloured.
    EXPECT_EQ(first.colours.size(), c.colours ? c.facets.size() : 0u);
  }
}

// An assembly is one file of models, one per part in the parts' order, each
// with its own name and its own lists numbered from 0, in either order and
// welded or not; the progress ends with every part's facets and work done.
TEST_F(ConversionEvents, AnAssemblyIsOneFileWithAModelPerPart) {
  const std::vector<Facet> mesh = fan();
  const std::vector<Facet> one = facets_from({{0, 0, 0, 1, 0, 0, 0, 2, 0}});
  write_file(path("fan.stl"), stl_bytes(5, mesh));
  write_file(path("one.stl"), stl_bytes(1, one));
  std::vector<pipeline::AssemblyPart> parts(3);
  // The same file serves as first and last part, so a repeated part must be written out again in
  // full. These two get no name here and are expected to take "fan" from their file's name.
  parts[0].path = parts[2].path = path("fan.stl");
  parts[1].path = path("one.stl");
  parts[1].name = "single";
  for (const pipeline::OutputFormat* format : {&kPointsFirst, &kFacesFirst}) {
    for (const bool weld : {false, true}) {
      SCOPED_TRACE(std::string(format == &kPointsFirst ? "points first" : "faces first") +
                   (weld ? ", welded" : ""));
      // Made anew for each run, as the counts are compared with those of a single conversion.
      WorkProgress progress;
      pipeline::WriteOptions options;
      options.weld = weld;
      options.progress = &progress;
      const pipeline::WriteResult result =
          pipeline::convert_assembly(system_files(), parts, path("out.log"), options, *format);
      ASSERT_TRUE(result.ok) << result.error;
      const std::string text = read_file(path("out.log"));
      std::vector<std::string> models;
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);)
        if (line == "file" || line == "/file" || line.starts_with("model "))
          models.push_back(line.substr(0, line.find('|')));
      EXPECT_EQ(models, (std::vector<std::string>{"file", "model fan", "model single", "model fan",
                                                  "/file"}));
      // Each model's faces name its own points, from 0.
      std::size_t from = 0;
      for (const std::size_t facets : {mesh.size(), one.size(), mesh.size()}) {
        // Each slice runs up to its model's closing line. The first also takes in the "file" line,
        // which read_log files under the sections, where it disturbs no count.
        const std::size_t end = text.find("/model", from);
        ASSERT_NE(end, std::string::npos);
        const Log model = read_log(text.substr(from, end - from));
        EXPECT_EQ(model.faces.size(), facets);
        // Numbers carried on from the part before would be caught: unwelded, the fan has 15
        // points, so the single facet would begin at corner 15 while its own model has only 3.
        for (const auto& face : model.faces)
          for (const int64_t corner : face)
            EXPECT_TRUE(corner >= 0 && corner < int64_t(model.points.size())) << corner;
        // One past the slash, so the next search cannot find the same closing line again; the
        // "model" left over from it is read as a section and ignored.
        from = end + 1;
      }
      // Two fans of five facets and the single one: 11.
      EXPECT_EQ(progress.facets.load(), int64_t(2 * mesh.size() + one.size()));
      // Without this a progress that was never touched would pass the next check as 0 of 0.
      EXPECT_GT(progress.total.load(), 0);
      EXPECT_EQ(progress.done.load(), progress.total.load());
    }
  }
}

}  // namespace
}  // namespace stl2wrl::testing
