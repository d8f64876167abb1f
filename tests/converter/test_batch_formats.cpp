// The output formats through the headless host: the output's ending or
// --format picks the writer, every format but the program's own goes through
// the direct conversion, and --out-dir names its outputs with the format's
// ending.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/direct_writer.h"
#include "tests/converter/batch_host_fixture.h"
#include "tests/pipeline/inflate.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;

// Two facets that share an edge, so that welding changes the points.
std::string two_facets() {
  return stl_bytes(2, facets_from({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0, 0, 1, 0}}));
}

class BatchFormatsTest : public BatchHostTest {
 protected:
  // What the direct conversion writes, uncompressed, into a file with
  // `ending`, for `options`.
  std::string direct(const std::string& ending, const pipeline::WriteOptions& options = {}) {
    const std::string reference = path("reference" + ending);
    const pipeline::WriteResult written = pipeline::write_vrml(path("in.stl"), reference, options);
    EXPECT_TRUE(written.ok) << written.error;
    const std::string text = read_file(reference);
    fs::remove(reference);
    return text;
  }
  // The program's own bytes for the input.
  std::string program_vrml() {
    EXPECT_EQ(run({"in.stl", "program.wrl"}).status, 0);
    return read_file(path("program.wrl"));
  }
};

TEST_F(BatchFormatsTest, TheEndingOrTheNameChoosesTheFormat) {
  write_file(path("in.stl"), two_facets());
  pipeline::WriteOptions welded;
  welded.weld = true;
  const std::string vrml = direct(".wrl"), vrml_welded = direct(".wrl", welded);
  const std::string x3d = direct(".x3d"), x3dv = direct(".x3dv"),
                    x3d_welded = direct(".x3d", welded);
  const std::string program = program_vrml();
  ASSERT_NE(vrml, program);  // the program repeats its last face: the two ways tell apart
  ASSERT_EQ(x3d.rfind("<?xml", 0), 0u);
  ASSERT_EQ(x3dv.rfind("#X3D V3.3 utf8", 0), 0u);

  struct Case {
    std::vector<std::string> options;
    const char* output;
    bool gzipped;
    const std::string& expected;
  };
  const Case cases[] = {
      {{}, "out.wrz", true, vrml},
      {{}, "OUT.WRZ", true, vrml},
      {{"--weld"}, "out.wrz", true, vrml_welded},
      {{"--format", "wrz"}, "out.txt", true, vrml},
      {{"--format", "wrz"}, "out.wrl", true, vrml},
      {{}, "out.x3d", false, x3d},
      {{"--weld"}, "out.X3D", false, x3d_welded},
      {{}, "out.x3dv", false, x3dv},
      {{}, "out.x3dz", true, x3d},
      {{}, "out.x3dvz", true, x3dv},
      {{"--format", "x3d"}, "out.wrl", false, x3d},
      {{"--format", "wrl"}, "out.wrz", false, program},  // the program's run, as for .wrl
      {{"--format", "wrl"}, "out.x3d", false, program},
      {{}, "out.vrml", false, program},  // an unknown ending is VRML 2.0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + (c.options.empty() ? "" : " " + c.options.back()));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"in.stl", c.output});
    const Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string written = read_file(path(c.output));
    if (c.gzipped) {
      const Inflated inflated = inflate_gzip(written);
      EXPECT_TRUE(inflated.whole);
      EXPECT_EQ(inflated.text, c.expected);
    } else {
      EXPECT_EQ(written, c.expected);
    }
    fs::remove(path(c.output));
  }
}

TEST_F(BatchFormatsTest, ManyFilesEndAsTheirFormatSays) {
  write_file(path("in.stl"), two_facets());
  const std::string x3d = direct(".x3d");
  const Result r = run({"--format", "x3dz", "--out-dir", "out", "in.stl"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(path("out/in.wrl")));
  const Inflated inflated = inflate_gzip(read_file(path("out/in.x3dz")));
  EXPECT_TRUE(inflated.whole);
  EXPECT_EQ(inflated.text, x3d);
}

TEST_F(BatchFormatsTest, AFormatTheProgramDoesNotWriteRefusesItsOptions) {
  write_file(path("in.stl"), two_facets());
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--format", "obj", "in.stl", "out.obj"}, "--format needs one of wrl, wrz"},
      {{"--continue", "in.stl", "out.wrz"}, "which writes VRML 2.0 (.wrl) alone"},
      {{"--screen", "--format", "wrz", "in.stl", "out.wrl"}, "which writes VRML 2.0 (.wrl) alone"},
      {{"--continue", "--format", "wrz", "--out-dir", "out", "in.stl"},
       "which writes VRML 2.0 (.wrl) alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(path("out.obj")));
  EXPECT_FALSE(fs::exists(path("out.wrz")));
  EXPECT_FALSE(fs::exists(path("out.wrl")));
  EXPECT_FALSE(fs::exists(path("out")));
}

}  // namespace
}  // namespace stl2wrl::testing
