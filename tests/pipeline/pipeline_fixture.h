#pragma once
// A private folder for each test, and the headless host run on a file there:
// its output, less the faces the program repeats, is what the direct writer
// must match.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/direct_writer.h"
#include "reference/repeated_faces.h"
#include "tests/converter/stl_fixture.h"
#include "tests/fresh_folder.h"
#include "tests/platform/run_program.h"

namespace stl2wrl::testing {

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_folder("stl2wrl-pipeline-");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // The program's output for `stl` as the direct writer writes it: one face
  // per facet, without the program's last face written twice more.
  std::string program_output(const std::string& stl) {
    return without_repeated_faces(raw_program_output(stl));
  }

  // The program's output for `stl`, from the headless host, as it is.
  std::string raw_program_output(const std::string& stl) {
    write_file(path("program.stl"), stl);
    EXPECT_EQ(run_program(STL2WRL_BATCH, {path("program.stl"), path("program.wrl")}), 0);
    return read_file(path("program.wrl"));
  }

  // The direct writer's output for `input` (bytes of an STL file), or its error.
  std::string direct_output(const std::string& input, const pipeline::WriteOptions& options = {}) {
    write_file(path("direct.stl"), input);
    const pipeline::WriteResult result =
        pipeline::write_vrml(path("direct.stl"), path("direct.wrl"), options);
    EXPECT_TRUE(result.ok) << result.error;
    return read_file(path("direct.wrl"));
  }

  // Expects the conversion to fail: returns the message, and checks that
  // it was refused before any output file was made.
  std::string direct_error(const std::string& input, const pipeline::WriteOptions& options = {}) {
    write_file(path("bad.stl"), input);
    const pipeline::WriteResult result =
        pipeline::write_vrml(path("bad.stl"), path("bad.wrl"), options);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(std::filesystem::exists(path("bad.wrl"))) << "made before the refusal";
    return result.error;
  }

  // The program's text for a mesh without facets with its index entries
  // taken out: the direct writer names no vertex that does not exist.
  static std::string without_index_entries(std::string program) {
    constexpr std::string_view kIndexStart = "  coordIndex [\r\n";
    const std::size_t entries = program.find(kIndexStart) + kIndexStart.size();
    program.erase(entries, program.find("]\r\n", entries) - entries);
    return program;
  }

  static std::size_t first_difference(const std::string& a, const std::string& b) {
    return std::size_t(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
  }

  std::filesystem::path dir_;
};

#define EXPECT_SAME_BYTES(actual, expected)                                     \
  do {                                                                          \
    const std::string& a_ = (actual);                                           \
    const std::string& e_ = (expected);                                         \
    EXPECT_FALSE(e_.empty());                                                   \
    EXPECT_TRUE(a_ == e_) << "sizes " << a_.size() << " and " << e_.size()      \
                          << ", first difference at byte " << first_difference(a_, e_); \
  } while (0)

}  // namespace stl2wrl::testing
