// Gzipped outputs: inflated, a .wrz holds exactly the bytes the same
// options write to a .wrl, a stop leaves a whole stream that inflates to
// the last whole line, a timed hand-over lets a reader inflate everything
// handed over so far, and a failed write is reported as for any output.
// The drain compresses chunks on threads of its own: the stream stays one
// gzip member wherever the chunks are cut, and a stop or a failure with
// chunks in flight ends as on one thread.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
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

// Text as the writers make it, its lines repeated at every distance, so
// the compressor's matches reach back across the chunks' cuts.
std::string lines(std::size_t size) {
  std::string text;
  uint32_t seed = 12345;
  while (text.size() < size) {
    seed = seed * 1103515245u + 12345u;
    text += std::to_string(seed >> 22) + " " + std::to_string((seed >> 12) % 97) + " -0." +
            std::to_string(seed % 1000) + ",\r\n";
  }
  text.resize(size);
  return text;
}

// EXPECT_SAME_BYTES, for an expected text that may be empty.
void expect_same(const std::string& actual, const std::string& expected) {
  const auto difference =
      std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first;
  EXPECT_TRUE(actual == expected) << "sizes " << actual.size() << " and " << expected.size()
                                  << ", first difference at byte " << (difference - actual.begin());
}

// A few threads whatever the machine, so every test has chunks in flight.
constexpr unsigned kThreads = 3;
// Under deflate's 32 KiB of history: a chunk's history spans many chunks before it.
constexpr std::size_t kSmallChunk = 5000;
constexpr std::size_t kChunk = pipeline::GzipTuning{}.chunk_bytes;

// Inflated, the stream is the bytes taken, and one gzip member that ends
// exactly at the end of the file, wherever the output ends beside the
// chunks' cuts and however the sink hands it over.
TEST(GzipDrain, ChunksCutAnywhereMakeOneStreamOfTheBytesTaken) {
  struct Case {
    std::size_t chunk;
    std::size_t size;
    std::size_t piece;  // bytes a take
    int timed_every;    // takes between timed hand-overs, the first one timed; 0: none
  };
  const Case cases[] = {
      {kSmallChunk, 0, 700, 0},
      {kSmallChunk, 1, 700, 0},
      {kSmallChunk, kSmallChunk - 1, 700, 0},
      {kSmallChunk, kSmallChunk, 700, 0},
      {kSmallChunk, kSmallChunk + 1, 700, 0},
      {kSmallChunk, 2 * kSmallChunk, kSmallChunk, 0},
      {kSmallChunk, 2 * kSmallChunk + 1, 2 * kSmallChunk + 1, 0},
      {kSmallChunk, 300 * kSmallChunk + 7, 65536, 0},
      {kSmallChunk, 300 * kSmallChunk + 7, 999, 3},
      {kSmallChunk, 300 * kSmallChunk + 7, 999, 20},
      {kSmallChunk, 300 * kSmallChunk, 1, 7919},
      {kChunk, kChunk - 1, 65536, 0},
      {kChunk, kChunk, 65536, 0},
      {kChunk, kChunk + 1, 65536, 0},
      {kChunk, 5 * kChunk + 12345, 65536, 0},
      {kChunk, 5 * kChunk + 12345, 65536, 40},
      {kChunk, 3 * kChunk, 3 * kChunk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("chunk " + std::to_string(c.chunk) + ", size " + std::to_string(c.size) +
                 ", piece " + std::to_string(c.piece) + ", timed every " +
                 std::to_string(c.timed_every));
    const std::string text = lines(c.size);
    LimitedFile file(1 << 30);
    {
      const std::unique_ptr<pipeline::SinkDrain> drain =
          pipeline::make_gzip_drain(file, {.chunk_bytes = c.chunk, .threads = kThreads});
      int takes = 0;
      for (std::size_t at = 0; at < text.size(); at += c.piece) {
        const bool timed = c.timed_every != 0 && takes++ % c.timed_every == 0;
        drain->take(text.data() + at, std::min(c.piece, text.size() - at),
                    timed ? pipeline::Handover::timed : pipeline::Handover::filled);
      }
      ASSERT_EQ(drain->close(), raw::kOk);
    }
    const Inflated inflated = inflate_gzip(file.bytes);
    EXPECT_TRUE(inflated.whole) << "not one gzip member to the end of the file";
    expect_same(inflated.text, text);
  }
}

// A file that a test reads while the drain's threads write it.
class SharedFile final : public OsFile {
 public:
  bool can_seek() const override { return false; }
  int64_t size() override { return int64_t(bytes().size()); }
  TransferResult read_at(int64_t, char*, uint64_t) override { return {raw::kRefused, 0}; }
  TransferResult write_at(int64_t, const char* source, uint64_t count) override {
    const std::lock_guard lock(mutex_);
    bytes_.append(source, count);
    return {raw::kOk, count};
  }
  std::optional<FileIdentity> identity() const override { return std::nullopt; }

  std::string bytes() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
};

// Only a hang fails on time.
constexpr auto kPatience = std::chrono::seconds(20);

// With chunks in flight, a timed hand-over still lets a reader inflate
// every byte handed over, once they are compressed, before any more come.
TEST(GzipDrain, ATimedHandOverWithChunksInFlightReachesTheReader) {
  SharedFile file;
  const std::unique_ptr<pipeline::SinkDrain> drain =
      pipeline::make_gzip_drain(file, {.chunk_bytes = kSmallChunk, .threads = kThreads});
  const std::string text = lines(400 * kSmallChunk + 17);
  const std::size_t first = text.size() / 2 + 3;
  drain->take(text.data(), first, pipeline::Handover::filled);
  EXPECT_TRUE(drain->take(nullptr, 0, pipeline::Handover::timed));
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  Inflated inflated;
  do {
    inflated = inflate_gzip(file.bytes());
  } while (inflated.text.size() < first && std::chrono::steady_clock::now() < give_up);
  expect_same(inflated.text, text.substr(0, first));
  EXPECT_FALSE(inflated.whole);
  drain->take(text.data() + first, text.size() - first, pipeline::Handover::filled);
  EXPECT_EQ(drain->close(), raw::kOk);
  inflated = inflate_gzip(file.bytes());
  EXPECT_TRUE(inflated.whole);
  expect_same(inflated.text, text);
}

// A stop while chunks are being compressed: what was handed over before it
// is compressed and written, then the trailer, and the stream inflates
// whole to the last whole line.
TEST(GzipDrain, AStopWithChunksInFlightEndsTheStreamAtTheLastWholeLine) {
  constexpr int kStopAtLine = 50000;  // scores of small chunks cut before it
  LimitedFile file(1 << 30);
  std::string written;
  {
    const std::unique_ptr<pipeline::SinkDrain> drain =
        pipeline::make_gzip_drain(file, {.chunk_bytes = kSmallChunk, .threads = kThreads});
    std::atomic<int> stop{0};
    pipeline::ByteSink sink(*drain, &stop);
    for (int line = 0; !sink.halted(); ++line) {
      if (line == kStopAtLine) stop.store(1);
      const std::string text = lines(20 + line % 50);
      sink.text(text.substr(0, text.size() - 2));  // unfinished until its line end
      sink.text("\r\n");
      if (!sink.halted()) written += text.substr(0, text.size() - 2) + "\r\n";
      sink.line_done();
    }
    EXPECT_EQ(sink.finish(), raw::kOk);
    EXPECT_EQ(sink.stopped_by(), 1);
  }
  const Inflated inflated = inflate_gzip(file.bytes);
  EXPECT_TRUE(inflated.whole);
  EXPECT_GT(inflated.text.size(), 20 * kSmallChunk);
  expect_same(inflated.text, written);
  EXPECT_TRUE(inflated.text.ends_with("\r\n"));
}

// The file refuses a write while other chunks are being compressed: the
// failure and its cause are the drain's, nothing more is written, and its
// threads end, with the close or without one.
TEST(GzipDrain, AFailedWriteWithChunksInFlightIsReportedAndEndsTheThreads) {
  constexpr std::size_t kLimit = 30000;
  const std::string text = lines(200 * kSmallChunk);
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "dropped unclosed");
    LimitedFile file(kLimit);
    {
      const std::unique_ptr<pipeline::SinkDrain> drain =
          pipeline::make_gzip_drain(file, {.chunk_bytes = kSmallChunk, .threads = kThreads});
      constexpr std::size_t kPiece = 4096;
      for (std::size_t at = 0; at < text.size() && drain->failure() == raw::kOk; at += kPiece)
        drain->take(text.data() + at, std::min(kPiece, text.size() - at),
                    pipeline::Handover::filled);
      if (closed) {
        EXPECT_EQ(drain->close(), raw::kShortWrite);
        EXPECT_EQ(drain->failure(), raw::kShortWrite);
        EXPECT_EQ(drain->failure_cause(), FailureCause::size_limit);
        EXPECT_FALSE(drain->take(text.data(), 100, pipeline::Handover::timed));
      }
    }
    EXPECT_EQ(file.bytes.size(), kLimit);
  }
}

}  // namespace
}  // namespace stl2wrl::testing
