// Scene files through the headless host: each scene written as the same
// --assemble run writes it, names found from the scene's folder, every
// error at its key's line and column with the output left as it was, many
// scenes with --out-dir, and a folder of scenes run by GNU parallel.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/output_formats.h"
#include "tests/converter/batch_host_fixture.h"
#include "tests/converter/host_statuses.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;

// Distinct facet counts, so one part's faces cannot pass for another's.
constexpr int kFacetsA = 3;
constexpr int kFacetsB = 5;
// Added to every x in sub/, so sub/a.stl spans 100 to 103 and sub/b.stl 110 to 115. The top
// folder's files end at 15, so no facet in one folder equals a facet in the other.
constexpr float kSubFolderShift = 100;

// Builds a binary STL of `count` right triangles in the plane z = 0, stepped by 1 along x from
// `x`. facets(3, 0) puts the right angles at x = 0, 1 and 2, and the second corner of one triangle
// is the first of the next. The count given to stl_bytes is the number of rows, so the file holds
// what it promises.
std::string facets(int count, float x) {
  std::vector<std::array<float, 9>> rows;
  for (int i = 0; i < count; ++i) {
    const float at = x + float(i);
    rows.push_back({at, 0, 0, at + 1, 0, 0, at, 1, 0});
  }
  return stl_bytes(count, facets_from(rows));
}

// The tests here compare two routes through the same executable: a scene file given to --scene,
// and the equal --assemble command line, which serves as the reference. No expected model text is
// stored, so a change to both routes alike passes these tests.
class SceneTest : public BatchHostTest {
 protected:
  void SetUp() override {
    // Has to come first: the lines below write under the base class's dir_.
    BatchHostTest::SetUp();
    fs::create_directories(dir_ / "sub");
    write_file(path("a.stl"), facets(kFacetsA, 0));
    // Starts at x = 10, clear of a.stl, which ends at 3, so the two parts differ in place as well
    // as in facet count.
    write_file(path("b.stl"), facets(kFacetsB, 10));
    // The same names in sub/ with other points: a name found from the
    // wrong folder writes other bytes.
    write_file(path("sub/a.stl"), facets(kFacetsA, kSubFolderShift));
    write_file(path("sub/b.stl"), facets(kFacetsB, kSubFolderShift + 10));
  }
  // The bytes --assemble writes for `args` (OUTPUT is put after --assemble).
  std::string assembled(const std::vector<std::string>& before, const std::string& ending,
                        const std::vector<std::string>& parts) {
    std::vector<std::string> args = before;
    // The ending picks the reference's format unless `before` names one: with --format x3dv and
    // ".wrl" the reference is X3DV text in reference.wrl, just as the scene under test writes it.
    args.insert(args.end(), {"--assemble", "reference" + ending});
    args.insert(args.end(), parts.begin(), parts.end());
    const Result result = run(args);
    // An EXPECT because ASSERT macros return without a value and cannot stand in a function that
    // returns a string. A failed run is recorded here and the caller's comparison still goes on.
    EXPECT_EQ(result.status, kStatusDone) << result.err;
    const std::string bytes = read_file(path("reference" + ending));
    // Removed so that a later call whose run writes nothing cannot read these bytes and pass on
    // them.
    fs::remove(path("reference" + ending));
    return bytes;
  }
};

// One scene and its equal command line. The scene file, its JSON and output_given make the run
// under test; before and parts make the reference; written says where to look for the result and
// gives the reference its ending.
struct GoodScene {
  std::string what;
  std::string scene_file;
  std::string json;
  std::vector<std::string> output_given;  // OUTPUT on the command line, if any
  std::string written;                    // where the output lands
  std::vector<std::string> before;        // the same run's whole-model options
  std::vector<std::string> parts;         // and its parts with their options
};

TEST_F(SceneTest, ASceneWritesTheBytesOfTheSameAssembly) {
  const std::vector<GoodScene> cases = {
      {"one part",
       "one.json",
       R"({"output": "one.wrl", "parts": [{"file": "a.stl"}]})",
       {},
       "one.wrl",
       {},
       {"a.stl"}},
      {"parts with materials and whole-model options",
       "kicad.json",
       R"({"output": "kicad.wrl", "kicad": true, "weld": true, "exact": true,
           "parts": [{"file": "a.stl", "material": "IC-BODY-EPOXY-04"},
                     {"file": "b.stl", "material": "pin-01", "transparency": 0.5,
                      "name": "pins"},
                     {"file": "a.stl", "color": [1, 0.5, 0]}]})",
       {},
       "kicad.wrl",
       {"--kicad", "--weld", "--exact"},
       {"--material", "IC-BODY-EPOXY-04", "a.stl", "--material", "pin-01", "--transparency", "0.5",
        "--name", "pins", "b.stl", "--color", "1,0.5,0", "a.stl"}},
      {"OUTPUT on the command line over the scene's",
       "given.json",
       R"({"output": "never.wrl", "parts": [{"file": "a.stl"}, {"file": "b.stl"}]})",
       {"given.x3d"},
       "given.x3d",
       {},
       {"a.stl", "b.stl"}},
      {"names from the scene's folder",
       "sub/s.json",
       R"({"output": "s.wrl", "scale": 2, "parts": [{"file": "a.stl"}, {"file": "b.stl"}]})",
       {},
       "sub/s.wrl",
       {"--scale", "2"},
       {"sub/a.stl", "sub/b.stl"}},
      {"the format by name",
       "named.json",
       R"({"output": "named.wrl", "format": "x3dv", "parts": [{"file": "b.stl"}]})",
       {},
       "named.wrl",
       {"--format", "x3dv"},
       {"b.stl"}},
  };
  for (const GoodScene& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path(c.scene_file), c.json);
    // An OUTPUT, where the case has one, follows the scene's name. With output_given empty the
    // scene's own "output" decides where the model goes.
    std::vector<std::string> args = {"--scene", c.scene_file};
    args.insert(args.end(), c.output_given.begin(), c.output_given.end());
    const Result result = run(args);
    ASSERT_EQ(result.status, kStatusDone) << result.err;
    const std::string ending = fs::path(c.written).extension().string();
    // The part names in c.parts are given from the test folder, so the scene in sub/ that says
    // "a.stl" is matched against sub/a.stl. Had it taken the top folder's a.stl, the points would
    // be 100 lower before scaling and the bytes would differ.
    EXPECT_EQ(read_file(path(c.written)), assembled(c.before, ending, c.parts));
    // Named as the output by the case that also gives OUTPUT on the command line: the scene's own
    // output must be replaced, not written as a second file.
    EXPECT_FALSE(fs::exists(path("never.wrl")));
  }
}

TEST_F(SceneTest, EveryFormatByTheOutputsEnding) {
  // Goes through the pipeline's own table, so a format added there is tested here without a change
  // to this test.
  for (const pipeline::OutputFormat& format : pipeline::output_formats()) {
    const std::string ending(format.ending);
    SCOPED_TRACE(ending);
    // The ending holds its dot: ".wrl" makes the scene's output "f.wrl". f.json is written anew in
    // each round.
    write_file(path("f.json"), R"({"output": "f)" + ending +
                                   R"(", "parts": [{"file": "a.stl"}, {"file": "b.stl"}]})");
    ASSERT_EQ(run({"--scene", "f.json"}).status, kStatusDone);
    EXPECT_EQ(read_file(path("f" + ending)), assembled({}, ending, {"a.stl", "b.stl"}));
  }
}

// One faulty scene and the start of its message. `said` follows the colon directly, so it opens
// with line and column, or with a space where the fault has no place in the file, as when "parts"
// is missing.
struct BadScene {
  std::string what;
  std::string json;
  std::string said;  // after "bad.json:"
};

TEST_F(SceneTest, EachErrorNamesItsKeysLineAndColumnAndLeavesTheOutput) {
  const std::vector<BadScene> cases = {
      {"an unknown key at the top", "{\"parts\": [{\"file\": \"a.stl\"}],\n \"colour\": 1}",
       "2:2: unknown key \"colour\""},
      {"an unknown key in a part", "{\"parts\": [\n  {\"file\": \"a.stl\",\n   \"solid\": {}}]}",
       "3:4: unknown key \"solid\""},
      {"solids that are no object", "{\"parts\": [{\"file\": \"a.stl\",\n \"solids\": [1]}]}",
       "2:2: \"solids\" needs an object of solids by their names, not [1]"},
      {"a solid's look that is no object",
       "{\"parts\": [{\"file\": \"a.stl\", \"solids\":\n {\"dot\": 1}}]}",
       "2:3: the solid \"dot\" needs an object of part options, not 1"},
      {"a whole-model option for a solid",
       "{\"parts\": [{\"file\": \"a.stl\", \"solids\": {\"dot\":\n {\"weld\": true}}}]}",
       "2:3: \"weld\" applies to every part"},
      {"text-stl that is not true or false",
       "{\"parts\": [{\"file\": \"a.stl\", \"text-stl\": \"yes\"}]}",
       "1:30: \"text-stl\" needs true or false, not \"yes\""},
      {"a part option at the top", "{\"material\": \"PIN-01\", \"parts\": [{\"file\": \"a.stl\"}]}",
       "1:2: \"material\" is a part option"},
      {"a whole-model option in a part", "{\"parts\": [{\"file\": \"a.stl\", \"weld\": true}]}",
       "1:30: \"weld\" applies to every part"},
      {"a number for an option without argument",
       "{\"weld\": 1, \"parts\": [{\"file\": \"a.stl\"}]}",
       "1:2: \"weld\" needs true or false, not 1"},
      {"true for an option with an argument",
       "{\"parts\": [{\"file\": \"a.stl\",\n\t\"color\": true}]}",
       "2:2: \"color\" needs R,G,B, not true"},
      {"a file that is not there",
       "{\"parts\": [{\"file\": \"a.stl\"},\n {\"file\": \"gone.stl\"}]}",
       "2:3: \"file\": gone.stl cannot be found"},
      {"a key given twice", "{\"weld\": true, \"weld\": true, \"parts\": [{\"file\": \"a.stl\"}]}",
       "1:16: \"weld\" is given twice"},
      {"malformed JSON", "{\"parts\": [{\"file\": \"a.stl\"}]\n\n   \"weld\": true}",
       "3:9: not JSON"},
      {"no parts", "{\"weld\": true}", " the scene has no \"parts\""},
  };
  for (const BadScene& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path("bad.json"), c.json);
    // Written again for each case, so a case that spoils the output cannot affect the next. The
    // old content must survive, which means the scene has to be checked before the output is
    // opened for writing.
    write_file(path("out.wrl"), "kept");
    const Result result = run({"--scene", "bad.json", "out.wrl"});
    EXPECT_EQ(result.status, kStatusErrorReported);
    // rfind with position 0 tests for a prefix. The message may go on after `said`, as "not JSON"
    // can with the parser's reason.
    EXPECT_EQ(result.err.rfind("stl2wrl-batch: bad.json:" + c.said, 0), 0u) << result.err;
    EXPECT_EQ(read_file(path("out.wrl")), "kept");
  }
}

// A text part of two named solids: "text-stl" reads that part alone as
// text, and "solids" gives one solid a look of its own over its file's.
TEST_F(SceneTest, ATextPartAndItsSolidsTakeTheirOwnLook) {
  // Two solids of one triangle each, the second moved 5 along x. Their names, dot and ring, are
  // what "solids" refers to and what the shapes are called by default.
  write_file(path("marks.stl"),
             "solid dot\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
             "vertex 0 1 0\nendloop\nendfacet\nendsolid dot\n"
             "solid ring\nfacet normal 0 0 1\nouter loop\nvertex 5 0 0\nvertex 6 0 0\n"
             "vertex 5 1 0\nendloop\nendfacet\nendsolid ring\n");
  write_file(path("plain.json"),
             R"({"parts": [{"file": "a.stl"}, {"file": "marks.stl", "text-stl": true}]})");
  ASSERT_EQ(run({"--scene", "plain.json", "plain.wrl"}).status, kStatusDone);
  // The reference sets --text-stl for the whole model, the binary a.stl included, so the equality
  // also requires that a.stl gives the same result with the option as without it.
  EXPECT_EQ(read_file(path("plain.wrl")), assembled({"--text-stl"}, ".wrl", {"a.stl", "marks.stl"}))
      << "the one text part read as the whole model's --text-stl reads it";

  // The part is blue and its solid dot is white with a name of its own. ring has no entry under
  // "solids", so it must keep its own name and take the part's blue.
  write_file(path("looks.json"), R"({"parts": [{"file": "a.stl"},
    {"file": "marks.stl", "text-stl": true, "color": [0, 0, 1],
     "solids": {"dot": {"color": [1, 1, 1], "name": "white_dot"}}}]})");
  const Result result = run({"--scene", "looks.json", "looks.wrl"});
  ASSERT_EQ(result.status, kStatusDone) << result.err;
  const std::string text = read_file(path("looks.wrl"));
  const std::size_t dot = text.find("DEF white_dot Shape"), ring = text.find("DEF ring Shape");
  ASSERT_NE(dot, std::string::npos) << text;
  ASSERT_NE(ring, std::string::npos) << text;
  // Both searches begin at the shape's DEF, and the first diffuseColor after it has to be the
  // expected one. A match found in a later shape would lie further on and the positions would
  // differ.
  EXPECT_EQ(text.find("diffuseColor 1 1 1", dot), text.find("diffuseColor", dot));
  EXPECT_EQ(text.find("diffuseColor 0 0 1", ring), text.find("diffuseColor", ring));

  write_file(path("binary.json"), R"({"parts": [{"file": "marks.stl"}]})");
  write_file(path("binary.wrl"), "kept");
  EXPECT_EQ(run({"--scene", "binary.json", "binary.wrl"}).status, kStatusErrorReported)
      << "without text-stl the text file is read as binary, and refused";
  EXPECT_EQ(read_file(path("binary.wrl")), "kept");
}

// The scene is an input: an output that reaches it, by its own name or
// another spelling, is refused and the scene kept.
TEST_F(SceneTest, AnOutputThatIsTheSceneFileIsRefused) {
  const std::string json = R"({"output": "self.json", "parts": [{"file": "a.stl"}]})";
  write_file(path("self.json"), json);
  struct Case {
    std::vector<std::string> args;
    const char* shown;
  };
  // The first case takes the output from the scene itself, the second from the command line in
  // another spelling. The message repeats the name as it was given, so `shown` keeps the "./".
  const Case cases[] = {
      {{"--scene", "self.json"}, "self.json"},
      {{"--scene", "self.json", "./self.json"}, "./self.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const Result result = run(c.args);
    EXPECT_EQ(result.status, kStatusErrorReported);
    EXPECT_EQ(result.err,
              std::string("stl2wrl-batch: ") + c.shown + ": is the scene file; not converted\n");
    EXPECT_EQ(read_file(path("self.json")), json);
  }
}

TEST_F(SceneTest, ABadValueGetsTheOptionsOwnMessageAtItsKey) {
  // Takes the expected wording from a real run of the option, so this test needs no change when
  // the text of the message does.
  const Result given = run({"--transparency", "2", "--assemble", "out.wrl", "a.stl"});
  const std::string why = given.err.substr(0, given.err.find('\n'));
  // Stops the test here if the message is not the expected one: substr(15) below throws on a
  // shorter string.
  ASSERT_EQ(why.rfind("stl2wrl-batch: --transparency", 0), 0u) << given.err;
  write_file(path("bad.json"), "{\"parts\": [{\"file\": \"a.stl\",\n  \"transparency\": 2}]}");
  write_file(path("out.wrl"), "kept");
  const Result result = run({"--scene", "bad.json", "out.wrl"});
  EXPECT_EQ(result.status, kStatusErrorReported);
  // The prefix "stl2wrl-batch: " is 15 characters, so substr(15) starts at "--transparency". The
  // scene's place goes between the two, and this line must be the whole of standard error.
  EXPECT_EQ(result.err, "stl2wrl-batch: bad.json:2:3: " + why.substr(15) + "\n");
  EXPECT_EQ(read_file(path("out.wrl")), "kept");
}

TEST_F(SceneTest, ManyScenesGoToTheFolderByTheirOutputOrTheirOwnName) {
  write_file(path("named.json"), R"({"output": "elsewhere/n.x3d", "parts": [{"file": "a.stl"}]})");
  write_file(path("plain.json"), R"({"parts": [{"file": "a.stl"}, {"file": "b.stl"}]})");
  write_file(path("sub/gz.json"), R"({"format": "wrz", "parts": [{"file": "b.stl"}]})");
  write_file(path("broken.json"), "{\"parts\": [}");
  // Four ways to an output name: named.json gives n.x3d, whose folder "elsewhere" is dropped;
  // plain.json gives its own name and .wrl; gz.json gets its ending from "format"; broken.json
  // gives none and must not keep the others from being written.
  const Result result = run({"-j", "2", "--out-dir", "out", "--scene", "named.json", "plain.json",
                             "sub/gz.json", "broken.json"});
  EXPECT_EQ(result.status, kStatusErrorReported) << result.err;
  // The name stands twice: first as the label of the file's line in a run of many, then as part of
  // the scene's own message with line and column.
  EXPECT_NE(result.err.find("broken.json: broken.json:1:12: not JSON"), std::string::npos)
      << result.err;
  EXPECT_EQ(read_file(path("out/n.x3d")), assembled({}, ".x3d", {"a.stl"}));
  EXPECT_EQ(read_file(path("out/plain.wrl")), assembled({}, ".wrl", {"a.stl", "b.stl"}));
  // The part is still found from the scene's folder, sub/, although the output goes to out/. Equal
  // compressed bytes also mean that the output's name, gz.wrz here and reference.wrz there, leaves
  // no trace in them.
  EXPECT_EQ(read_file(path("out/gz.wrz")), assembled({}, ".wrz", {"sub/b.stl"}));
}

TEST_F(SceneTest, TwoScenesOfOneOutputAreRefusedBeforeAnyStarts) {
  write_file(path("first.json"), R"({"output": "same.wrl", "parts": [{"file": "a.stl"}]})");
  // Has no "output", so it takes its own name and lands on out/same.wrl, the file first.json asks
  // for.
  write_file(path("sub/same.json"), R"({"parts": [{"file": "b.stl"}]})");
  const Result result = run({"--out-dir", "out", "--scene", "first.json", "sub/same.json"});
  EXPECT_EQ(result.status, kStatusErrorReported);
  // The refusal is the first line: no conversion had ended before it.
  EXPECT_EQ(result.err.rfind("sub/same.json: out/same.wrl is also the output of first.json", 0), 0u)
      << result.err;
  // The earlier scene keeps the output and still converts: the file holds the three facets of
  // a.stl, not the five of sub/b.stl.
  EXPECT_EQ(read_file(path("out/same.wrl")), assembled({}, ".wrl", {"a.stl"}));
}

// One scene's output that is another's part would put a model where the
// part was, in whichever order the scenes are given.
TEST_F(SceneTest, AnOutputThatIsAnotherScenesPartIsRefusedBeforeAnyStarts) {
  write_file(path("writes.json"), R"({"output": "part.wrl", "parts": [{"file": "a.stl"}]})");
  // The part is named .wrl but holds binary STL bytes, so reads.json can convert it as long as
  // nothing overwrites it.
  write_file(path("reads.json"), R"({"output": "whole.wrl", "parts": [{"file": "out/part.wrl"}]})");
  const std::string part = facets(kFacetsB, 0);
  for (const std::vector<std::string>& order :
       {std::vector<std::string>{"writes.json", "reads.json"},
        std::vector<std::string>{"reads.json", "writes.json"}}) {
    SCOPED_TRACE(order.front());
    // The round before leaves whole.wrl behind, which would satisfy the last check even if this
    // round wrote nothing.
    fs::remove_all(path("out"));
    fs::create_directories(path("out"));
    write_file(path("out/part.wrl"), part);
    // One job at a time makes the order count: unchecked, writes.json given first would replace
    // the part before reads.json read it, and given second would replace it afterwards.
    std::vector<std::string> args = {"-j", "1", "--out-dir", "out", "--scene"};
    args.insert(args.end(), order.begin(), order.end());
    const Result result = run(args);
    EXPECT_EQ(result.status, kStatusErrorReported);
    const std::string refusal = "writes.json: out/part.wrl is a part of reads.json; not converted\n";
    // The same refusal comes first in both orders, so the check has to look at the parts of all
    // scenes given, not just of those before the current one.
    EXPECT_EQ(result.err.rfind(refusal, 0), 0u) << result.err;
    EXPECT_EQ(read_file(path("out/part.wrl")), part);
    // The reference reads out/part.wrl after the run, which is sound because the line above has
    // compared its bytes with the original.
    EXPECT_EQ(read_file(path("out/whole.wrl")), assembled({}, ".wrl", {"out/part.wrl"}));
  }
}

#ifndef _WIN32
// A library of scenes spread by GNU parallel, here over the local machine
// as if it were one of the logins: each output the bytes of a run alone.
TEST_F(SceneTest, GnuParallelRunsAFolderOfScenes) {
  constexpr int kScenes = 6;
  fs::create_directories(dir_ / "library");
  // Made beforehand because each job names its output file itself and there is no --out-dir here.
  fs::create_directories(dir_ / "out");
  for (int i = 0; i < kScenes; ++i) {
    // Scales 1 to 6 make the outputs differ, so results written under each other's names would be
    // noticed. Counting starts at 1 because a scale of 0 is a usage error.
    const std::string scale = std::to_string(i + 1);
    write_file(
        path("library/s" + std::to_string(i) + ".json"),
        R"({"scale": )" + scale + R"(, "parts": [{"file": "../a.stl"}, {"file": "../b.stl"}]})");
  }
  // "--sshlogin :" is the local machine without ssh, and "--halt now,fail=1" ends the run with a
  // failure as soon as one job fails. {} is the scene and {/.} its name without folder and ending:
  // library/s0.json writes out/s0.wrl. The inputs follow ":::".
  std::vector<std::string> args = {"--will-cite", "--sshlogin", ":",  "--halt",       "now,fail=1",
                                   STL2WRL_BATCH, "--scene",    "{}", "out/{/.}.wrl", ":::"};
  for (int i = 0; i < kScenes; ++i) args.push_back("library/s" + std::to_string(i) + ".json");
  const int status =
      run_program("/usr/bin/parallel", args, {dir_.string(), path(".pout"), path(".perr")});
  ASSERT_EQ(status, kStatusDone) << read_file(path(".perr"));
  for (int i = 0; i < kScenes; ++i) {
    SCOPED_TRACE(i);
    std::string name = "s";
    name += std::to_string(i);
    // An OUTPUT on the command line is found from the working folder, not the scene's: alone.wrl
    // lands beside a.stl, while "../a.stl" in the scene is found from library/.
    ASSERT_EQ(run({"--scene", "library/" + name + ".json", "alone.wrl"}).status, kStatusDone);
    EXPECT_EQ(read_file(path("out/" + name + ".wrl")), read_file(path("alone.wrl")));
    // Ties the single run to --assemble as well. Without this, a fault shared by the parallel and
    // the single scene run would go unseen.
    EXPECT_EQ(read_file(path("alone.wrl")),
              assembled({"--scale", std::to_string(i + 1)}, ".wrl", {"a.stl", "b.stl"}));
  }
}
#endif

}  // namespace
}  // namespace stl2wrl::testing
