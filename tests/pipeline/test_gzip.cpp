// Gzipped outputs: inflated, a .wrz holds exactly the bytes the same
// options write to a .wrl, a stop leaves a whole stream that inflates to
// the last whole line, a timed hand-over lets a reader inflate everything
// handed over so far, and a failed write is reported as for any output.

#include <atomic>
#include <thread>

#include "pipeline/conversion.h"
#include "pipeline/gzip_drain.h"
#include "runtime/values/work_progress.h"

#include "tests/pipeline/inflate.h"
#include "tests/pipeline/pipeline_fixture.h"

namespace stl2wrl::testing {
namespace {

std::vector<Facet> numbered_facets(int n) {
  std::vector<std::array<float, 9>> rows;
  for (int i = 0; i < n; ++i) {
    const float f = float(i);
    rows.push_back({f, f + 0.5f, -f, f * 3, 1.25f, f / 7, -0.1f * f, f * f, 2});
  }
  std::vector<Facet> facets = facets_from(rows);
  for (int i = 0; i < n; i += 3) facets[std::size_t(i)].attribute = uint16_t(0x8000 | i);
  return facets;
}

TEST_F(PipelineTest, AGzippedOutputInflatesToThePlainOutputsBytes) {
  const std::string binary = stl_bytes(3000, numbered_facets(3000));
  const std::string text =
      "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1e-3 0\n"
      "endloop\nendfacet\nendsolid a\n";
  struct Case {
    const char* name;
    std::string input;
    std::function<void(pipeline::WriteOptions&)> options;
  };
  const Case cases[] = {
      {"no option", binary, [](pipeline::WriteOptions&) {}},
      {"welded", binary, [](pipeline::WriteOptions& o) { o.weld = true; }},
      {"scale, colour, exact", binary,
       [](pipeline::WriteOptions& o) {
         o.scale = 0.3937008f;
         o.diffuse = pipeline::Rgb{0.1f, 0.2f, 0.3f};
         o.exact = true;
       }},
      {"welded facet colours", binary,
       [](pipeline::WriteOptions& o) {
         o.weld = true;
         o.facet_colors = true;
       }},
      {"text", text, [](pipeline::WriteOptions& o) { o.form = pipeline::StlForm::text; }},
      {"no facets", stl_bytes(0, {}), [](pipeline::WriteOptions&) {}},
      {"many buffers' worth", stl_bytes(200000, numbered_facets(200000)),
       [](pipeline::WriteOptions&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pipeline::WriteOptions options;
    c.options(options);
    write_file(path("in.stl"), c.input);
    ASSERT_TRUE(pipeline::convert_stl(path("in.stl"), path("out.wrl"), options).ok);
    const pipeline::WriteResult result =
        pipeline::convert_stl(path("in.stl"), path("out.wrz"), options);
    ASSERT_TRUE(result.ok) << result.error;
    const std::string gzip = read_file(path("out.wrz"));
    const Inflated inflated = inflate_gzip(gzip);
    EXPECT_TRUE(inflated.whole);
    EXPECT_SAME_BYTES(inflated.text, read_file(path("out.wrl")));
    EXPECT_LT(gzip.size(), inflated.text.size()) << "not compressed";
  }
}

// The format chosen by name wins over the ending, both ways.
TEST_F(PipelineTest, AFormatChosenByNameWinsOverTheEnding) {
  write_file(path("in.stl"), stl_bytes(9, numbered_facets(9)));
  ASSERT_TRUE(pipeline::convert_stl(path("in.stl"), path("plain.wrl")).ok);
  const std::string plain = read_file(path("plain.wrl"));
  pipeline::WriteOptions gzipped;
  gzipped.format = "wrz";
  ASSERT_TRUE(pipeline::convert_stl(path("in.stl"), path("out.wrl"), gzipped).ok);
  EXPECT_SAME_BYTES(inflate_gzip(read_file(path("out.wrl"))).text, plain);
  pipeline::WriteOptions vrml;
  vrml.format = "wrl";
  ASSERT_TRUE(pipeline::convert_stl(path("in.stl"), path("out.WRZ"), vrml).ok);
  EXPECT_SAME_BYTES(read_file(path("out.WRZ")), plain);
  EXPECT_FALSE(pipeline::output_format("out.WRZ")->program_writes);
}

// A stop mid-way closes the stream: gunzip reads it whole, to the last
// whole line, which is what a whole run writes first.
TEST_F(PipelineTest, AStopLeavesAWholeGzipStreamToTheLastWholeLine) {
  constexpr int kSignal = 15;
  constexpr int kFacets = 200000;  // tens of milliseconds of writing: stopped midway
  write_file(path("in.stl"), stl_bytes(kFacets, numbered_facets(kFacets)));
  ASSERT_TRUE(pipeline::convert_stl(path("in.stl"), path("whole.wrl")).ok);
  const std::string whole = read_file(path("whole.wrl"));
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
      pipeline::convert_stl(path("in.stl"), path("out.wrz"), options);
  stopper.join();
  EXPECT_EQ(result.stopped_by, kSignal);
  const Inflated inflated = inflate_gzip(read_file(path("out.wrz")));
  EXPECT_TRUE(inflated.whole);
  EXPECT_GT(inflated.text.size(), 0u);
  EXPECT_LT(inflated.text.size(), whole.size());
  EXPECT_TRUE(inflated.text.ends_with("\r\n"));
  EXPECT_TRUE(whole.starts_with(inflated.text)) << "not what a whole run writes first";
}

// An output file of the test's own: keeps what reaches it, refuses past a size.
class LimitedFile final : public OsFile {
 public:
  explicit LimitedFile(std::size_t limit) : limit_(limit) {}
  bool can_seek() const override { return false; }
  int64_t size() override { return int64_t(bytes.size()); }
  TransferResult read_at(int64_t, char*, uint64_t) override { return {raw::kRefused, 0}; }
  TransferResult write_at(int64_t, const char* source, uint64_t count) override {
    const std::size_t room = limit_ - bytes.size();
    bytes.append(source, std::min<std::size_t>(room, count));
    if (count > room) return {raw::kShortWrite, room, FailureCause::size_limit};
    return {raw::kOk, count};
  }
  std::optional<FileIdentity> identity() const override { return std::nullopt; }

  std::string bytes;

 private:
  std::size_t limit_;
};

// What a timed hand-over passes on inflates to every byte given so far,
// with the stream still open; closing adds the trailer.
TEST(GzipDrain, ATimedHandOverLetsAReaderInflateEverything) {
  LimitedFile file(1 << 20);
  const std::unique_ptr<pipeline::SinkDrain> drain = pipeline::make_gzip_drain(file);
  const std::string first = "#VRML V2.0 utf8 \r\n";
  const std::string second(100000, 'x');
  EXPECT_FALSE(drain->take(first.data(), first.size(), pipeline::Handover::filled));
  EXPECT_TRUE(drain->take(second.data(), second.size(), pipeline::Handover::timed));
  Inflated inflated = inflate_gzip(file.bytes);
  EXPECT_EQ(inflated.text, first + second);
  EXPECT_FALSE(inflated.whole);
  EXPECT_EQ(drain->close(), raw::kOk);
  inflated = inflate_gzip(file.bytes);
  EXPECT_EQ(inflated.text, first + second);
  EXPECT_TRUE(inflated.whole);
}

// A file that fills up: the conversion reports the write failure with the
// system's cause, as for a plain output.
TEST_F(PipelineTest, AFailedGzipWriteIsReportedWithItsCause) {
  class Files final : public OsFileSystem {
   public:
    OpenResult open(std::string_view name, const OpenRequest& request) override {
      if (name == "out.wrz") return {raw::kOk, std::make_unique<LimitedFile>(4096)};
      return system_files().open(name, request);
    }
    NameTarget reach(std::string_view name, NameUse use) override {
      return system_files().reach(name, use);
    }
  } files;
  write_file(path("in.stl"), stl_bytes(100000, numbered_facets(100000)));
  const pipeline::WriteResult result = pipeline::convert_stl(files, path("in.stl"), "out.wrz");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "out.wrz: cannot write: the file reached the size limit");
}

}  // namespace
}  // namespace stl2wrl::testing
