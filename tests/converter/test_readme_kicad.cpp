// The README's worked example for KiCad, run as it is written: its shell
// block, on a body and pins in metres with Y up, gives the file the README
// describes.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/converter/stl_fixture.h"
#include "tests/fresh_folder.h"
#include "tests/pipeline/inflate.h"
#include "tests/platform/run_program.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMarker = "tests/converter/test_readme_kicad.cpp";

// The shell block after the line that names this test.
std::string readme_commands() {
  const std::string readme = read_file(STL2WRL_SOURCE_DIR "/README.md");
  const std::size_t marker = readme.find(kMarker);
  if (marker == std::string::npos) return "";
  const std::size_t open = readme.find("```sh\n", marker);
  const std::size_t close = readme.find("\n```", open);
  if (open == std::string::npos || close == std::string::npos) return "";
  return readme.substr(open + 6, close - open - 6);
}

// Two triangles spanning [x0, x1] × [y0, y1] × [z0, z1] in metres (Y the
// height), off the origin as a vendor's export often is.
std::string box_part(float x0, float x1, float y0, float y1, float z0, float z1) {
  return stl_bytes(
      2, facets_from({{x0, y0, z0, x1, y0, z0, x1, y1, z1}, {x0, y0, z0, x1, y1, z1, x0, y1, z1}}));
}

// The three numbers after `field` on its first line.
std::array<double, 3> numbers_after(const std::string& text, const std::string& field) {
  std::array<double, 3> values{};
  const std::size_t at = text.find(field + " ");
  EXPECT_NE(at, std::string::npos) << field;
  if (at == std::string::npos) return values;
  std::istringstream in(text.substr(at + field.size()));
  for (double& value : values) in >> value;
  return values;
}

std::size_t count_of(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    ++count;
  return count;
}

TEST(ReadmeKicadExample, TheCommandsGiveTheFileTheReadmeDescribes) {
  const std::string commands = readme_commands();
  ASSERT_NE(commands.find("stl2wrl-batch"), std::string::npos) << "no example found";
  const fs::path folder = fresh_folder("stl2wrl-readme-kicad-");
  write_file((folder / "body.stl").string(),
             box_part(0.010f, 0.015f, 0.001f, 0.0025f, 0.002f, 0.006f));
  write_file((folder / "pins.stl").string(),
             box_part(0.009f, 0.016f, 0.0002f, 0.0005f, 0.003f, 0.005f));

  const std::string host_folder = fs::path(STL2WRL_BATCH).parent_path().string();
  const std::string script = "set -e\nexport PATH='" + host_folder + "':\"$PATH\"\n" + commands;
  const std::string out = (folder / ".stdout").string(), err = (folder / ".stderr").string();
  const int status = run_program("/bin/bash", {"-c", script}, {folder.string(), out, err});
  ASSERT_EQ(status, 0) << read_file(err);
  EXPECT_EQ(read_file(out), "2\n") << "the last line counts the two materials";

  const Inflated model = inflate_gzip(read_file((folder / "SOIC-8.wrz").string()));
  ASSERT_TRUE(model.whole);
  const std::string& text = model.text;
  EXPECT_EQ(count_of(text, "Transform {"), 2u);  // one placing each part
  EXPECT_EQ(count_of(text, "DEF body Shape"), 1u);
  EXPECT_EQ(count_of(text, "DEF pins Shape"), 1u);
  EXPECT_EQ(count_of(text, "DEF IC-BODY-EPOXY-04 Material"), 1u);
  EXPECT_EQ(count_of(text, "DEF PIN-01 Material"), 1u);
  EXPECT_NE(text.find("scale 393.7008 393.7008 393.7008"), std::string::npos);
  EXPECT_NE(text.find("rotation 1 0 0 1.570796"), std::string::npos);
  EXPECT_NE(text.find("creaseAngle 0.5"), std::string::npos);

  // Y up turned to Z up: (x, y, z) goes to (x, -z, y). Both parts' box is
  // x 0.009..0.016, z 0.002..0.006 and its lowest y 0.0002, in metres, so the
  // translation brings the centre of x and -z to 0 and the lowest point to
  // z = 0, in KiCad's units.
  constexpr double kUnitsPerMetre = 1000 / 2.54;
  const std::array<double, 3> shift = numbers_after(text, "translation");
  EXPECT_NEAR(shift[0], -0.0125 * kUnitsPerMetre, 1e-3);
  EXPECT_NEAR(shift[1], 0.004 * kUnitsPerMetre, 1e-3);
  EXPECT_NEAR(shift[2], -0.0002 * kUnitsPerMetre, 1e-3);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace stl2wrl::testing
