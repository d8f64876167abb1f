// The conversion inside the test process: the face index writer on its own,
// and whole runs on the real threads (these also run under ThreadSanitizer).

#include <gtest/gtest.h>

#include <filesystem>

#include "converter/conversion_run.h"
#include "converter/face_index_writer.h"
#include "tests/converter/stl_fixture.h"
#include "tests/fresh_folder.h"
#include "tests/runtime/frame/process_harness.h"

namespace stl2wrl::testing {
namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    path_ = testing::fresh_folder("stl2wrl-conversion-");
  }
  ~TempFolder() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

class FaceIndexWriterTest : public ::testing::Test {
 protected:
  FaceIndexWriterTest() : s(rt) {}

  void open_output() {
    const uint32_t mark = s.temporaries_mark();
    s.file_open(s.literal_cstring(out.c_str()), 4, 3, 0, 13, 0, false);
    s.release_temporaries(mark);
    ASSERT_FALSE(s.error_pending());
  }
  std::string written() {
    s.file_close(13, true);
    return read_file(out);
  }

  TempFolder folder;
  const std::string out = folder / "index.txt";
  ScriptedMessageBoxes boxes{box::id_yes};
  RecordingEnder ender;
  Runtime rt{HostSeams{boxes, ender}};
  Services s;
  PoolVar<int16_t> line_entries = s.zeroed_variable<int16_t>();
  FaceIndexWriter write_face{s, 13, line_entries};
};

TEST_F(FaceIndexWriterTest, EntriesAndLineBreaks) {
  struct Case {
    int16_t entries_before;
    int64_t first, second, third;
    const char* text;
    int16_t entries_after;
  };
  const Case cases[] = {
      {0, 1, 2, 3, " 0 , 1 , 2 ,-1 ,", 4},
      {4, 1, 2, 3, " 0 , 1 , 2 ,-1 , \r\n ", 0},
      {7, 1, 2, 3, " 0 , \r\n  1 , 2 ,-1 ,", 3},
      {6, 7, 8, 9, " 6 , 7 , \r\n  8 ,-1 ,", 2},
      // Whole numbers at every size: no exponent from ten million on, and
      // no rounding past 2^24 or 2^31.
      {0, 10'000'000, 10'000'001, 10'000'002, " 9999999 , 10000000 , 10000001 ,-1 ,", 4},
      {0, 12'345'679, 16'777'217, 16'777'218, " 12345678 , 16777216 , 16777217 ,-1 ,", 4},
      {0, 2'147'483'648, 2'147'483'649, 2'147'483'650,
       " 2147483647 , 2147483648 , 2147483649 ,-1 ,", 4},
      // The last facet of the largest count a file can hold.
      {0, 6'442'450'939, 6'442'450'940, 6'442'450'941,
       " 6442450938 , 6442450939 , 6442450940 ,-1 ,", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    open_output();
    line_entries.set(c.entries_before);
    write_face(c.first, c.second, c.third);
    EXPECT_EQ(written(), c.text);
    EXPECT_EQ(line_entries.get(), c.entries_after);
  }
}

TEST_F(FaceIndexWriterTest, WritesNothingWhileAnErrorIsPending) {
  open_output();
  const char* const pool_before = rt.pool.pool_mark();
  s.raise_error(62);
  write_face(1, 2, 3);
  EXPECT_EQ(written(), "");
  EXPECT_EQ(line_entries.get(), 0);
  EXPECT_EQ(rt.pool.pool_mark(), pool_before);  // its locals were given back
}

TEST_F(FaceIndexWriterTest, EachFailingWriteIsReportedAtItsLineAndTheCountGoesOn) {
  line_entries.set(6);
  write_face(1, 2, 3);  // file 13 is not open
  std::vector<std::string> reported;
  for (const auto& shown : boxes.shown()) reported.push_back(shown.text);
  const std::vector<std::string> expected = {
      "Line:241\nBad file name or number\nContinue?",
      "Line:248\nBad file name or number\nContinue?",
      "Line:250\nBad file name or number\nContinue?",
      "Line:251\nBad file name or number\nContinue?",
      "Line:255\nBad file name or number\nContinue?",
      "Line:262\nBad file name or number\nContinue?",
  };
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(line_entries.get(), 2);
}

TEST_F(FaceIndexWriterTest, ManyCallsDoNotGrowTheStores) {
  open_output();
  write_face(1, 2, 3);
  const char* const pool_after_one = rt.pool.pool_mark();
  const auto strings_after_one = rt.strings.stats();
  for (int i = 0; i < 1000; ++i) write_face(1, 2, 3);
  EXPECT_EQ(rt.pool.pool_mark(), pool_after_one);
  EXPECT_EQ(rt.strings.stats().temp_count, strings_after_one.temp_count);
  EXPECT_EQ(rt.strings.stats().heap_list_count, strings_after_one.heap_list_count);
}

// A whole run on the real threads, typed as a person would.
TEST(ConversionRun, ThreeFacetsOnTheRealThreads) {
  TempFolder folder;
  write_file(folder / "in.stl",
             stl_bytes(3, facets_from({{1, 2, 3, 4, 5, 6, 7, 8, 9},
                                       {-1, -2, -3, 0.5f, 0.25f, 0.125f, 100, 1000, 1e6f},
                                       {0, 0, 0, 0, 0, 0, 0, 0, 0}})));
  ProgramUnderTest p(conversion_run);
  p.start();
  p.type(folder / "in.stl" + "\r" + folder / "out.wrl" + "\r");
  ASSERT_TRUE(wait_until([&] { return p.row(25) == "Press any key to continue"; }));
  // Keys that reach the prompt before its wait starts are discarded: keep offering.
  ASSERT_TRUE(wait_until([&] {
    if (KeyBuffer(p.rt.low_memory).empty()) p.type(" ");
    return p.wait_for_end(50ms);
  }));
  EXPECT_EQ(p.ender.reason(), EndReason::orderly);
  EXPECT_TRUE(p.boxes.shown().empty());
  // Two rows below the end of the names' echo, which long temporary names wrap.
  int echo_end = 0;
  for (int row = 1; row <= 25; ++row)
    if (p.row(row).ends_with("out.wrl")) echo_end = row;
  EXPECT_EQ(p.row(echo_end + 2), " Done!");
  EXPECT_EQ(read_file(folder / "out.wrl"),
            vrml_text({" 1  2  3 ,", " 4  5  6 ,", " 7  8  9 ,", "-1 -2 -3 ,", " .5  .25  .125 ,",
                       " 100  1000  1000000 ,", " 0  0  0 ,", " 0  0  0 ,", " 0  0  0 ,"},
                      {" 0 , 1 , 2 ,-1 , 3 , 4 , 5 ,-1 , ", "  6 , 7 , 8 ,-1 , 6 , 7 , 8 ,-1 , ",
                       "  6 , 7 , 8 ,-1 ,]"}));
}

// Closing the window in mid-conversion stops at a statement end: the output
// holds whole lines of what was written so far and its files are closed.
TEST(ConversionRun, ClosingMidRunLeavesWholeLines) {
  TempFolder folder;
  // Enough facets that the run is still going when the close arrives, even
  // on a fast machine: it must not reach its closing prompt first.
  constexpr int kFacets = 400000;
  std::vector<std::array<float, 9>> rows(kFacets, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  write_file(folder / "in.stl", stl_bytes(kFacets, facets_from(rows)));
  ProgramUnderTest p(conversion_run);
  p.start();
  p.type(folder / "in.stl" + "\r" + folder / "out.wrl" + "\r");
  ASSERT_TRUE(wait_until(
      [&] { return fs::exists(folder / "out.wrl") && fs::file_size(folder / "out.wrl") > 2000; }));
  p.rt.words.exit_request.fetch_or(1);
  ASSERT_TRUE(p.wait_for_end());
  EXPECT_EQ(p.rt.files.lookup_number(13), 0);
  const std::string text = read_file(folder / "out.wrl");
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(p.row(25), "");
}

}  // namespace
}  // namespace stl2wrl::testing
