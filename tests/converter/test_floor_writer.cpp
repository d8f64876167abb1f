// The floor program of the benchmarks against the headless host: both run as
// processes on files made here, and their output files must agree byte for
// byte, odd floats and index line breaks included.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <limits>
#include <random>

#include "tests/converter/stl_fixture.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;

float from_bits(uint32_t bits) {
  return std::bit_cast<float>(bits);
}

// Runs `program` with the arguments; the exit status, or -1 when it did not exit.
int run(const char* program, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(121);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

class FloorWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/stl2wrl-floor-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Converts `stl` with both programs and expects the same bytes.
  void expect_same_output(const std::string& stl) {
    write_file(path("in.stl"), stl);
    expect_same_output_of(path("in.stl"));
  }
  void expect_same_output_of(const std::string& stl_path) {
    ASSERT_EQ(run(STL2WRL_BATCH, {stl_path, path("batch.wrl")}), 0);
    ASSERT_EQ(run(FLOOR_WRITER, {stl_path, path("floor.wrl")}), 0);
    const std::string batch = read_file(path("batch.wrl"));
    const std::string floor = read_file(path("floor.wrl"));
    ASSERT_FALSE(batch.empty());
    EXPECT_EQ(floor.size(), batch.size());
    EXPECT_TRUE(floor == batch) << "first difference at byte " << first_difference(floor, batch);
  }

  static std::size_t first_difference(const std::string& a, const std::string& b) {
    return std::size_t(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
  }

  fs::path dir_;
};

TEST_F(FloorWriterTest, SmallMeshesAndCountsAgree) {
  const auto ones = [](int n) {
    return std::vector<std::array<float, 9>>(n, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  };
  struct Case {
    const char* name;
    std::string stl;
  };
  const Case cases[] = {
      {"one facet", stl_bytes(1, one_facet())},
      {"two facets fill two index lines", stl_bytes(2, facets_from(ones(2)))},
      {"three facets", stl_bytes(3, facets_from(ones(3)))},
      {"count 0", stl_bytes(0, {})},
      {"negative count", stl_bytes(-5, facets_from(ones(1)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_output(c.stl);
  }
}

// A file that does not hold its count is no well-formed file: the program
// reports it, and the floor refuses it.
TEST_F(FloorWriterTest, FilesShorterThanTheirCountAreRefusedByBoth) {
  const auto ones = [](int n) {
    return std::vector<std::array<float, 9>>(n, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  };
  for (const std::string& stl : {stl_bytes(4, facets_from(ones(1))), std::string(81, 's')}) {
    write_file(path("in.stl"), stl);
    EXPECT_EQ(run(STL2WRL_BATCH, {path("in.stl"), path("batch.wrl")}), 1);
    EXPECT_EQ(run(FLOOR_WRITER, {path("in.stl"), path("floor.wrl")}), 1);
  }
}

// Every kind of float a scan or a corrupt file can hold, in each coordinate.
TEST_F(FloorWriterTest, OddFloatsAgree) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> odd = {
      // signed zeros, the smallest and largest denormals, the smallest normal
      -0.0f,
      0.0f,
      from_bits(1),
      -from_bits(1),
      from_bits(0x007fffff),
      std::numeric_limits<float>::min(),
      // the largest values and the infinities
      3.4e38f,
      -std::numeric_limits<float>::max(),
      inf,
      -inf,
      // quiet and signalling NaNs of both signs
      from_bits(0x7fc00000),
      from_bits(0xffc00000),
      from_bits(0x7f800001),
      from_bits(0xff812345),
      // the edges of the fixed-point form
      1e7f,
      12345678.0f,
      0.00001f,
      -0.5f,
      0.1f,
      16777217.0f,
      1e-10f,
      -9.999999e-11f,
  };
  std::vector<std::array<float, 9>> rows;
  for (std::size_t i = 0; i < odd.size(); ++i)
    rows.push_back({odd[i], odd[(i + 1) % odd.size()], odd[(i + 2) % odd.size()], 1, odd[i], 2,
                    odd[(i + 5) % odd.size()], 3, odd[i]});
  expect_same_output(stl_bytes(int32_t(rows.size()), facets_from(rows)));
}

TEST_F(FloorWriterTest, RandomBitPatternsAgree) {
  std::mt19937 random(20261213);
  std::vector<std::array<float, 9>> rows(700);
  for (auto& row : rows)
    for (float& value : row) value = from_bits(random());
  expect_same_output(stl_bytes(int32_t(rows.size()), facets_from(rows)));
}

// The meshes the benchmarks compare on, at a size a test can afford.
TEST_F(FloorWriterTest, TessellatedSphereAgrees) {
  ASSERT_EQ(run(MAKE_SPHERE, {"2000", path("sphere.stl")}), 0);
  expect_same_output_of(path("sphere.stl"));
}

}  // namespace
}  // namespace stl2wrl::testing
