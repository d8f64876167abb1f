// The direct writer with default options against the headless host: the same
// bytes, but for the faces the program repeats, wherever the program reports
// no error, and a clear refusal, with an
// existing output left as it was, for a file that does not hold its count.

#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string_view>
#include <thread>

#include "pipeline/vrml_output.h"
#include "runtime/files/os_file.h"
#include "runtime/values/work_progress.h"

#include "tests/pipeline/pipeline_fixture.h"

namespace stl2wrl::testing {
namespace {

float from_bits(uint32_t bits) {
  return std::bit_cast<float>(bits);
}

std::vector<Facet> numbered_facets(int n) {
  std::vector<std::array<float, 9>> rows;
  for (int i = 0; i < n; ++i) {
    const float f = float(i);
    rows.push_back({f, f + 0.5f, -f, f * 3, 1.25f, f / 7, -0.1f * f, f * f, 2});
  }
  return facets_from(rows);
}

std::vector<Facet> random_facets(int n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::array<float, 9>> rows(n);
  for (auto& row : rows)
    for (float& value : row) value = from_bits(random());
  return facets_from(rows);
}

std::vector<Facet> odd_value_facets() {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> odd = {
      -0.0f, 0.0f, from_bits(1), -from_bits(0x007fffff), std::numeric_limits<float>::min(),
      3.4e38f, -std::numeric_limits<float>::max(), inf, -inf, from_bits(0x7fc00000),
      from_bits(0xffc00000), from_bits(0x7f800001), 1e7f, 12345678.0f, 0.00001f, 1e-10f,
      16777217.0f, 0.1f};
  std::vector<std::array<float, 9>> rows;
  for (std::size_t i = 0; i < odd.size(); ++i) {
    std::array<float, 9> row;
    for (std::size_t k = 0; k < 9; ++k) row[k] = odd[(i + k) % odd.size()];
    rows.push_back(row);
  }
  return facets_from(rows);
}

TEST_F(PipelineTest, SameBytesAsTheProgram) {
  struct Case {
    const char* name;
    std::vector<Facet> facets;
  };
  // Each facet is four index entries and a line holds eight, so odd and even
  // counts put the last line break in both places, with and without the
  // program's two repeated faces.
  const Case cases[] = {
      {"one facet", one_facet()},
      {"two facets", numbered_facets(2)},
      {"three facets", numbered_facets(3)},
      {"seven facets", numbered_facets(7)},
      {"eight facets", numbered_facets(8)},
      {"nine facets", numbered_facets(9)},
      {"odd values: signed zeros, denormals, huge, infinities, NaNs", odd_value_facets()},
      {"random bit patterns across buffer refills", random_facets(2500, 20261214)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stl = stl_bytes(int32_t(c.facets.size()), c.facets);
    EXPECT_SAME_BYTES(direct_output(stl), program_output(stl));
  }
}

TEST_F(PipelineTest, AttributesAndNormalsDoNotReachTheOutput) {
  std::vector<Facet> facets = numbered_facets(3);
  const std::string plain = direct_output(stl_bytes(3, facets));
  for (Facet& f : facets) {
    f.attribute = 0xffff;
    f.normal = {7, 8, 9};
  }
  EXPECT_SAME_BYTES(direct_output(stl_bytes(3, facets, "COLOR=abcd")), plain);
}

// The program's rule: bytes past the stated facets are ignored, a count
// the file cannot hold is refused, a negative count holds no facets.
TEST_F(PipelineTest, TheCountRuleIsTheProgramsRule) {
  const std::string two = stl_bytes(2, numbered_facets(2));
  struct Converts {
    const char* name;
    std::string stl;
    std::string same_as;
  };
  const Converts converts[] = {
      {"a facet beyond the count", stl_bytes(2, numbered_facets(3)), two},
      {"a byte beyond the count", two + "x", two},
      {"a negative count", stl_bytes(-1, numbered_facets(1)), stl_bytes(0, {})},
      {"the most negative count", stl_bytes(std::numeric_limits<int32_t>::min(), {}),
       stl_bytes(0, {})},
  };
  for (const Converts& c : converts) {
    SCOPED_TRACE(c.name);
    EXPECT_SAME_BYTES(direct_output(c.stl), direct_output(c.same_as));
  }
  EXPECT_SAME_BYTES(direct_output(stl_bytes(2, numbered_facets(3))),
                    program_output(stl_bytes(2, numbered_facets(3))));

  struct Refused {
    const char* name;
    std::string stl;
  };
  const Refused refused[] = {
      {"count beyond the facets", stl_bytes(4, numbered_facets(3))},
      {"a facet cut short", stl_bytes(1, one_facet()).substr(0, 84 + 49)},
      {"the largest count", stl_bytes(std::numeric_limits<int32_t>::max(), one_facet())},
      {"shorter than the header", std::string(83, ' ')},
      {"empty", ""},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    const std::string error = direct_error(c.stl);
    EXPECT_NE(error.find("bad.stl"), std::string::npos) << error;
    EXPECT_NE(error.find("bytes"), std::string::npos) << error;
  }
}

// A file that cannot be converted is found before the output is cut.
TEST_F(PipelineTest, ARefusedInputLeavesAnExistingOutputAsItWas) {
  const std::string kept(1000, 'k');
  struct Case {
    const char* name;
    std::optional<std::string> input;  // none: no file
    pipeline::StlForm form;
  };
  const Case cases[] = {
      {"missing", std::nullopt, pipeline::StlForm::binary},
      {"empty", "", pipeline::StlForm::binary},
      {"count beyond the facets", stl_bytes(4, numbered_facets(3)), pipeline::StlForm::binary},
      {"neither text nor binary STL", "hello, this is not a mesh", pipeline::StlForm::detect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path("in.stl"));
    if (c.input) write_file(path("in.stl"), *c.input);
    write_file(path("out.wrl"), kept);
    pipeline::WriteOptions options;
    options.form = c.form;
    const pipeline::WriteResult result =
        pipeline::write_vrml(path("in.stl"), path("out.wrl"), options);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("in.stl"), std::string::npos) << result.error;
    EXPECT_EQ(read_file(path("out.wrl")), kept);
  }
}

// A mesh without facets has no face to write: the index stays empty rather
// than naming vertices that do not exist. Everything else is the program's.
TEST_F(PipelineTest, AMeshWithoutFacetsWritesNoIndex) {
  const std::string expected = without_index_entries(program_output(stl_bytes(0, {})));
  for (const int32_t count : {0, -1}) {
    SCOPED_TRACE(count);
    const std::string written = direct_output(stl_bytes(count, {}));
    EXPECT_SAME_BYTES(written, expected);
    EXPECT_NE(written.find("  coordIndex [\r\n]\r\n"), std::string::npos) << written;
  }
}

TEST_F(PipelineTest, ReplacesAnExistingOutputAndReportsAnUnwritableOne) {
  write_file(path("direct.wrl"), std::string(100000, 'x'));
  const std::string stl = stl_bytes(1, one_facet());
  EXPECT_SAME_BYTES(direct_output(stl), program_output(stl));

  const pipeline::WriteResult result =
      pipeline::write_vrml(path("direct.stl"), path("no-such-folder/out.wrl"));
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("out.wrl"), std::string::npos) << result.error;
}


// A watcher learns the mesh's facets and sees the work end complete, through
// every pass the options take; a text file's facets are known once read.
TEST_F(PipelineTest, ProgressCountsEveryPassToItsEnd) {
  constexpr int kFacets = 9000;  // more than one estimate's worth for the text reader
  std::vector<Facet> facets = numbered_facets(kFacets);
  facets[5].attribute = 0x801F;  // one facet with a colour of its own
  std::string text = "solid progress\n";
  for (const Facet& f : facets) {
    text += "facet normal 0 0 1\nouter loop\n";
    for (int corner = 0; corner < 3; ++corner)
      text += "vertex " + std::to_string(f.vertices[std::size_t(corner)][0]) + " " +
              std::to_string(f.vertices[std::size_t(corner)][1]) + " " +
              std::to_string(f.vertices[std::size_t(corner)][2]) + "\n";
    text += "endloop\nendfacet\n";
  }
  text += "endsolid progress\n";

  struct Case {
    const char* name;
    std::string input;
    bool weld, facet_colors, text_form;
    int units_per_facet;
  };
  const Case cases[] = {
      {"binary", stl_bytes(kFacets, facets), false, false, false, 4},
      {"welded", stl_bytes(kFacets, facets), true, false, false, 4},
      {"with facet colours", stl_bytes(kFacets, facets), false, true, false, 5},
      {"text", text, false, false, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkProgress progress;
    pipeline::WriteOptions options;
    options.weld = c.weld;
    options.facet_colors = c.facet_colors;
    options.form = c.text_form ? pipeline::StlForm::text : pipeline::StlForm::binary;
    options.progress = &progress;
    direct_output(c.input, options);
    EXPECT_EQ(progress.facets.load(), kFacets);
    EXPECT_EQ(progress.total.load(), int64_t{kFacets} * c.units_per_facet);
    EXPECT_EQ(progress.done.load(), progress.total.load());
  }
}

// The output replaces what its name reaches, so a name that reaches the
// input is refused and the input stays whole, however it is spelt.
TEST_F(PipelineTest, AnOutputThatIsTheInputIsRefused) {
  const std::string stl = stl_bytes(2, numbered_facets(2));
  write_file(path("in.stl"), stl);
  std::filesystem::create_hard_link(path("in.stl"), path("hard.stl"));
  std::vector<std::string> outputs{path("in.stl"), path("./in.stl"), path("hard.stl")};
#if !defined(_WIN32)  // mingw-w64's C++ library makes no symbolic links
  std::filesystem::create_symlink(path("in.stl"), path("soft.stl"));
  outputs.push_back(path("soft.stl"));
#endif
  pipeline::WriteOptions weld;
  weld.weld = true;
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    const pipeline::WriteResult result = pipeline::write_vrml(path("in.stl"), output, weld);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("is the input file"), std::string::npos) << result.error;
    EXPECT_EQ(read_file(path("in.stl")), stl);
  }
}

// Files made up in memory, beneath the writer: an input of `facets` facets
// of zeros that takes no disk, and outputs that keep only their last bytes.
class MadeUpFiles final : public OsFileSystem {
 public:
  static constexpr std::size_t kKeptBytes = 4096;

  explicit MadeUpFiles(int32_t facets) : facets_(facets) {}
  OpenResult open(std::string_view name, const OpenRequest&) override {
    if (name == "in.stl") return {raw::kOk, std::make_unique<Input>(facets_)};
    return {raw::kOk, std::make_unique<Tail>(tail_)};
  }
  NameTarget reach(std::string_view name, NameUse) override {
    if (name == "in.stl") return {FileKind::regular, FileIdentity{1, 1}, "in.stl"};
    return {FileKind::other, FileIdentity{1, 2}, std::string(name)};
  }
  const std::string& tail() const { return tail_; }

 private:
  class Input final : public OsFile {
   public:
    explicit Input(int32_t facets) : facets_(facets) {}
    bool can_seek() const override { return true; }
    int64_t size() override { return 84 + int64_t{50} * facets_; }
    TransferResult read_at(int64_t offset, char* destination, uint64_t count) override {
      const uint64_t served = std::min<uint64_t>(count, uint64_t(std::max<int64_t>(size() - offset, 0)));
      std::memset(destination, 0, served);
      for (int64_t at = offset; at < offset + int64_t(served); ++at)
        if (at >= 80 && at < 84) destination[at - offset] = char(uint32_t(facets_) >> (8 * (at - 80)));
      return {raw::kOk, served};
    }
    TransferResult write_at(int64_t, const char*, uint64_t) override { return {raw::kRefused, 0}; }
    std::optional<FileIdentity> identity() const override { return FileIdentity{1, 1}; }

   private:
    int32_t facets_;
  };
  class Tail final : public OsFile {
   public:
    explicit Tail(std::string& kept) : kept_(kept) {}
    bool can_seek() const override { return false; }
    int64_t size() override { return 0; }
    TransferResult read_at(int64_t, char*, uint64_t) override { return {raw::kRefused, 0}; }
    TransferResult write_at(int64_t, const char* source, uint64_t count) override {
      kept_.append(source, count);
      if (kept_.size() > 2 * kKeptBytes) kept_.erase(0, kept_.size() - kKeptBytes);
      return {raw::kOk, count};
    }
    std::optional<FileIdentity> identity() const override { return FileIdentity{1, 2}; }

   private:
    std::string& kept_;
  };

  int32_t facets_;
  std::string tail_;
};

// An input whose reads fail from byte `good` on, with the system's `cause`,
// beneath the writer; its outputs are thrown away.
class FailingReads final : public OsFileSystem {
 public:
  FailingReads(std::string bytes, std::size_t good, FailureCause cause)
      : bytes_(std::move(bytes)), good_(good), cause_(cause) {}
  OpenResult open(std::string_view name, const OpenRequest&) override {
    if (name == "in.stl") return {raw::kOk, std::make_unique<Input>(*this)};
    return {raw::kOk, std::make_unique<Discard>()};
  }
  NameTarget reach(std::string_view name, NameUse) override {
    if (name == "in.stl") return {FileKind::regular, FileIdentity{1, 1}, "in.stl"};
    return {FileKind::other, FileIdentity{1, 2}, std::string(name)};
  }

 private:
  class Input final : public OsFile {
   public:
    explicit Input(const FailingReads& files) : files_(files) {}
    bool can_seek() const override { return true; }
    int64_t size() override { return int64_t(files_.bytes_.size()); }
    TransferResult read_at(int64_t offset, char* destination, uint64_t count) override {
      const std::size_t from = std::min(std::size_t(offset), files_.bytes_.size());
      const std::size_t served = std::min<std::size_t>(count, files_.bytes_.size() - from);
      if (from + served > files_.good_) return {raw::kFault, 0, files_.cause_};
      std::memcpy(destination, files_.bytes_.data() + from, served);
      return {raw::kOk, served};
    }
    TransferResult write_at(int64_t, const char*, uint64_t) override { return {raw::kRefused, 0}; }
    std::optional<FileIdentity> identity() const override { return FileIdentity{1, 1}; }

   private:
    const FailingReads& files_;
  };
  class Discard final : public OsFile {
   public:
    bool can_seek() const override { return false; }
    int64_t size() override { return 0; }
    TransferResult read_at(int64_t, char*, uint64_t) override { return {raw::kRefused, 0}; }
    TransferResult write_at(int64_t, const char*, uint64_t count) override {
      return {raw::kOk, count};
    }
    std::optional<FileIdentity> identity() const override { return FileIdentity{1, 2}; }
  };

  std::string bytes_;
  std::size_t good_;
  FailureCause cause_;
};

// A read that fails in the middle of the input names the system's cause,
// where it told one, as a failed open or write does: a binary file after
// the output has begun, a text file while it is judged, before the cut.
TEST_F(PipelineTest, AFailedReadNamesItsCause) {
  constexpr int kFacets = 3000;  // more than one read's worth
  const std::string binary = stl_bytes(kFacets, numbered_facets(kFacets));
  std::string text = "solid a\n";
  for (int i = 0; i < 50; ++i)
    text += "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
            "endloop\nendfacet\n";
  text += "endsolid a\n";
  struct Case {
    const char* name;
    const std::string& input;
    pipeline::StlForm form;
    FailureCause cause;
    const char* error;
  };
  const Case cases[] = {
      {"binary, a device fault", binary, pipeline::StlForm::binary, FailureCause::device_fault,
       "in.stl: cannot be read: a device fault; out.wrl holds only what was written before it"},
      {"binary, no cause told", binary, pipeline::StlForm::binary, FailureCause::unknown,
       "in.stl: cannot be read; out.wrl holds only what was written before it"},
      {"text, a device fault", text, pipeline::StlForm::text, FailureCause::device_fault,
       "in.stl: cannot be read: a device fault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingReads files(c.input, c.input.size() / 2, c.cause);
    pipeline::WriteOptions options;
    options.form = c.form;
    const pipeline::WriteResult result = pipeline::write_vrml(files, "in.stl", "out.wrl", options);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
  }
}

// Vertex numbers from ten million up are whole numbers, not a rounded
// single-precision text such as 1.02E+07.
TEST_F(PipelineTest, VertexNumbersPastTenMillionAreExact) {
  constexpr int32_t kFacets = 3400000;  // corners up to 10,199,999
  MadeUpFiles files(kFacets);
  const pipeline::WriteResult result = pipeline::write_vrml(files, "in.stl", "out.wrl");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(files.tail().ends_with(
      "  10199994 , 10199995 , 10199996 ,-1 , 10199997 , 10199998 , 10199999 ,-1 , \r\n"
      " ]\r\n  }\r\n }\r\n]\r\n}\r\n"))
      << files.tail().substr(files.tail().size() - 200);
  EXPECT_EQ(files.tail().find("E+"), std::string::npos);
}

// A stop signal that comes while the output is written: the writer stops
// after a whole line, with every line before it in the file, and says which
// signal stopped it. The stop is sent once the first facet is done.
TEST_F(PipelineTest, AStopSignalStopsAfterAWholeLine) {
  constexpr int kSignal = 15;
  constexpr int kFacets = 200000;  // tens of milliseconds of writing: stopped midway
  const std::string stl = stl_bytes(kFacets, numbered_facets(kFacets));
  const std::string whole = direct_output(stl);
  write_file(path("in.stl"), stl);
  std::atomic<int> stop{0};
  WorkProgress progress;
  pipeline::WriteOptions options;
  options.stop_signal = &stop;
  options.progress = &progress;
  std::thread stopper([&] {
    while (progress.done.load() == 0) std::this_thread::yield();
    stop.store(kSignal);
  });
  const pipeline::WriteResult result =
      pipeline::write_vrml(path("in.stl"), path("out.wrl"), options);
  stopper.join();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.stopped_by, kSignal);
  const std::string written = read_file(path("out.wrl"));
  EXPECT_GT(written.size(), 0u);
  EXPECT_LT(written.size(), whole.size());
  EXPECT_TRUE(written.ends_with("\r\n"));
  EXPECT_TRUE(whole.starts_with(written)) << "not what a whole run writes first";
}

// A stop signal that came while the input was judged (a text file is read
// whole first, for seconds when it is large): the output is left as it was.
TEST_F(PipelineTest, AStopBeforeTheCutLeavesTheOutputAsItWas) {
  constexpr int kSignal = 2;
  const std::string facet =
      "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
      "endloop\nendfacet\n";
  std::string many;
  constexpr int kFacetsInHalves = 20000;  // over a megabyte: read in two halves
  for (int i = 0; i < kFacetsInHalves; ++i) many += facet;
  struct Case {
    const char* name;
    std::string input;
    pipeline::StlForm form;
  };
  const Case cases[] = {
      {"binary", stl_bytes(9, numbered_facets(9)), pipeline::StlForm::binary},
      {"text", "solid a\n" + facet + "endsolid a\n", pipeline::StlForm::text},
      {"text read in halves", "solid a\n" + many + "endsolid a\n", pipeline::StlForm::detect},
  };
  const std::atomic<int> stop{kSignal};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path("in.stl"), c.input);
    write_file(path("out.wrl"), "kept");
    pipeline::WriteOptions options;
    options.stop_signal = &stop;
    options.form = c.form;
    const pipeline::WriteResult result =
        pipeline::write_vrml(path("in.stl"), path("out.wrl"), options);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.stopped_by, kSignal);
    EXPECT_EQ(read_file(path("out.wrl")), "kept");
  }
}

}  // namespace
}  // namespace stl2wrl::testing
